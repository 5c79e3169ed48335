// GET /api/reports and DELETE /api/reports/{id}: the saved reports of the caller's organisation.
#include <httplib.h>

#include "accounts/memberships.hpp"
#include "app/app.hpp"
#include "auth/guard.hpp"
#include "http/json.hpp"
#include "http/query.hpp"
#include "reports/store.hpp"

namespace velmora::reports {

namespace {

constexpr int kDefaultLimit = 100;
constexpr int kMaxLimit = 500;

// Picks the user's earliest organisation record by seq, skipping those with a blank id. An empty
// result means the user has none.
std::string first_organisation(store::Conn& conn, const std::string& user_id) {
  auto row = conn.one(
      "SELECT organisation_id FROM documents WHERE collection = 'user_organisations' AND user_id = ?"
      " AND organisation_id <> '' ORDER BY seq LIMIT 1",
      {user_id});
  return row ? row->text(0) : std::string();
}

}  // namespace

void mount_reports(httplib::Server& server, App& app) {
  server.Get("/api/reports", [&app](const httplib::Request& req, httplib::Response& res) {
    auto who = auth::require_jwt(req, app);
    // Absent parameters read as empty strings, which is why the checks below test for empty.
    std::string user_id = req.get_param_value("userId"), org = req.get_param_value("organisationId");
    int limit = http::parse_limit(req.get_param_value("limit"), kDefaultLimit, kMaxLimit);
    // userId is only checked, not used as a filter: the answer covers the whole organisation,
    // including reports saved by other members.
    if (!user_id.empty() && user_id != who.user_id) throw http::forbidden("You can only list your own reports.");
    auto conn = app.db.lease();
    // The default comes from the caller's own records; an organisation named in the request has to
    // pass the membership test.
    if (org.empty()) org = first_organisation(*conn, who.user_id);
    else if (!accounts::is_member(*conn, who.user_id, org)) throw http::forbidden("You do not have access to this organisation.");
    http::json documents = http::json::array();
    if (!org.empty())
      for (const auto& r : list(*conn, org, limit)) documents.push_back(document(r));
    // `total` counts the documents in this answer, not those stored: 250 reports with a limit of
    // 100 give 100. A caller without an organisation gets an empty list and 0.
    http::send_json(res, {{"documents", documents}, {"total", documents.size()}});
  });

  // The pattern takes exactly one path segment, and matches[1] is that id.
  server.Delete(R"(/api/reports/([^/]+))", [&app](const httplib::Request& req, httplib::Response& res) {
    auto who = auth::require_jwt(req, app);
    auto conn = app.db.lease();
    // Another organisation's report answers as a missing one, so ids cannot be probed.
    if (!remove(*conn, who.user_id, req.matches[1].str()))
      throw http::HttpError(404, "Report not found", "document_not_found", "REPORT_NOT_FOUND");
    http::send_json(res, {{"ok", true}});
  });
}

}  // namespace velmora::reports
