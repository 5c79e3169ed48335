/*
 * Stores reports as rows and turns them back into Report values and client documents. save and
 * remove change the table first and then call search::sync_report with the id, so any new way of
 * writing reports needs the same step. remove checks membership itself; list filters by
 * organisation only, so a caller acting for a user must check access first.
 */
#include "reports/store.hpp"

#include "accounts/memberships.hpp"
#include "auth/random.hpp"
#include "http/json.hpp"
#include "search/index.hpp"

namespace velmora::reports {

namespace {

// from_row reads these columns by position (6 is report_json, 7 is created_at), so the two must
// change together.
constexpr const char* kColumns =
    "SELECT id, user_id, organisation_id, conversation_id, title, period, report_json, created_at FROM reports";

Report from_row(const store::Row& r) {
  // Text that does not parse is kept as a JSON string, so one damaged row does not make the whole
  // list fail.
  json body = json::parse(r.text(6), nullptr, false);
  return {r.text(0), r.text(1), r.text(2), r.text(3), r.text(4), r.text(5), body.is_discarded() ? json(r.text(6)) : body,
          r.text(7)};
}

}  // namespace

// `report` must be a JSON object, because value() throws on other types. The first report gets seq
// 1. If the newest of 1, 2, 3 is deleted, the next one gets 3 again, which still sorts last.
Report save(store::Conn& conn, const std::string& user_id, const std::string& organisation_id, const std::string& conversation_id,
            const json& report) {
  Report r{auth::unique_id(),          user_id, organisation_id, conversation_id, report.value("title", "Velmora report"),
           report.value("period", ""), report,  http::iso_time()};
  // seq keeps the order of saving when two reports share a creation time.
  conn.exec(
      "INSERT INTO reports (id, seq, user_id, organisation_id, conversation_id, title, period, report_json, created_at)"
      " VALUES (?, (SELECT COALESCE(MAX(seq), 0) + 1 FROM reports), ?, ?, ?, ?, ?, ?, ?)",
      {r.id, r.user_id, r.organisation_id, r.conversation_id, r.title, r.period, report.dump(), r.created_at});
  search::sync_report(conn, r.id);
  return r;
}

std::vector<Report> list(store::Conn& conn, const std::string& organisation_id, int limit) {
  std::vector<Report> out;
  for (const auto& row :
       conn.all(std::string(kColumns) + " WHERE organisation_id = ? ORDER BY seq DESC LIMIT ?", {organisation_id, limit}))
    out.push_back(from_row(row));
  return out;
}

bool remove(store::Conn& conn, const std::string& user_id, const std::string& id) {
  // The organisation is read from the row, not taken from the caller. A missing report and one of
  // a foreign organisation both give false.
  auto row = conn.one("SELECT organisation_id FROM reports WHERE id = ?", {id});
  if (!row || !accounts::is_member(conn, user_id, row->text(0))) return false;
  conn.exec("DELETE FROM reports WHERE id = ?", {id});
  search::sync_report(conn, id);
  return true;
}

// The id and the creation time each appear under two keys, and report_json holds the object
// itself, not its text.
json document(const Report& r) {
  return {{"$id", r.id},
          {"id", r.id},
          {"title", r.title},
          {"period", r.period},
          {"report_json", r.report},
          {"user_id", r.user_id},
          {"organisation_id", r.organisation_id},
          {"conversation_id", r.conversation_id},
          {"created_at", r.created_at},
          {"$createdAt", r.created_at}};
}

}  // namespace velmora::reports
