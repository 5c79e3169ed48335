// POST and GET /api/agent/audit, and the log they write and read. Entries belong to the caller's
// organisation (or, before onboarding, to the caller alone).
#include "audit/audit.hpp"

#include <httplib.h>

#include "accounts/memberships.hpp"
#include "admin/admin.hpp"
#include "app/app.hpp"
#include "auth/guard.hpp"
#include "auth/random.hpp"
#include "http/json.hpp"
#include "http/query.hpp"
#include "store/migrations.hpp"

// organisation_id holds whatever owner_of() returns, so it can also be a "user:" key and is not
// always an organisation. The index fits recent(), which filters on the first column and sorts on
// the second; times are compared as text.
VELMORA_MIGRATION("audit", 1, R"sql(
CREATE TABLE audit_log (
  id TEXT PRIMARY KEY,
  organisation_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  action TEXT NOT NULL,
  resource TEXT NOT NULL,
  summary TEXT NOT NULL,
  status TEXT NOT NULL,
  occurred_at TEXT NOT NULL
);
CREATE INDEX audit_log_organisation ON audit_log(organisation_id, occurred_at);
)sql");

namespace velmora::audit {

namespace {

using nlohmann::json;

// These bound the GET route; recent() itself takes the limit it is given.
constexpr int kDefaultLimit = 25, kMaxLimit = 200;

// Reads by position, so the indexes must follow the column order in kColumns. The time goes out
// twice, as occurred_at and as createdAt.
json entry_json(const store::Row& r) {
  return {{"id", r.text(0)},     {"action", r.text(1)},      {"resource", r.text(2)},  {"summary", r.text(3)},
          {"status", r.text(4)}, {"occurred_at", r.text(5)}, {"createdAt", r.text(5)}, {"user_id", r.text(6)}};
}

// Stops after the table name so that record() and recent() can each append their own WHERE.
constexpr const char* kColumns = "SELECT id, action, resource, summary, status, occurred_at, user_id FROM audit_log";

// A value of exactly `max` still passes. An empty one is refused only when `required` is set, so
// an empty status gets through and record() fills it in.
std::string bounded(const json& body, const char* field, std::size_t max, bool required) {
  std::string value = http::optional_string(body, field);
  if (required && value.empty()) throw http::bad_request(std::string(field) + " is required");
  if (value.size() > max) throw http::bad_request(std::string(field) + " is longer than " + std::to_string(max) + " characters");
  return value;
}

// Before onboarding an entry is the user's own; "user:" keeps that apart from organisation ids.
std::string owner_of(store::Conn& conn, const std::string& user_id) {
  // The key is worked out again on each request, and recent() matches it exactly.
  std::string org = accounts::first_organisation(conn, user_id);
  return org.empty() ? "user:" + user_id : org;
}

}  // namespace

json record(store::Conn& conn, const std::string& organisation_id, const std::string& user_id, const Entry& e) {
  std::string id = auth::unique_id();
  // The POST route sets every field of Entry, so the default status in the struct does not apply
  // there and an empty one becomes "completed" here.
  conn.exec(
      "INSERT INTO audit_log (id, organisation_id, user_id, action, resource, summary, status, occurred_at)"
      " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
      {id, organisation_id, user_id, e.action, e.resource, e.summary, e.status.empty() ? "completed" : e.status,
       http::iso_time()});
  // Reading the row back gives the POST answer the same shape as a GET entry. The row was just
  // inserted on this connection, so the result is dereferenced unchecked.
  return entry_json(*conn.one(std::string(kColumns) + " WHERE id = ?", {id}));
}

json recent(store::Conn& conn, const std::string& organisation_id, int limit) {
  json out = json::array();
  // rowid settles entries with the same time text, putting the one inserted last first.
  for (const auto& r :
       conn.all(std::string(kColumns) + " WHERE organisation_id = ? ORDER BY occurred_at DESC, rowid DESC LIMIT ?",
                {organisation_id, limit}))
    out.push_back(entry_json(r));
  return out;
}

void mount(httplib::Server& server, App& app) {
  server.Post("/api/agent/audit", [&app](const httplib::Request& req, httplib::Response& res) {
    // The user id stored with the entry comes from the token, not from the body.
    auto who = auth::require_jwt(req, app);
    auto body = http::body_object(req);
    // The initialisers follow the field order of Entry and run left to right, so the first bad
    // field in that order is the one reported.
    Entry e{bounded(body, "action", 100, true), bounded(body, "resource", 300, false), bounded(body, "summary", 1000, false),
            bounded(body, "status", 40, false)};
    auto conn = app.db.lease();
    http::send_json(res, {{"entry", record(*conn, owner_of(*conn, who.user_id), who.user_id, e)}}, 201);
  });

  server.Get("/api/agent/audit", [&app](const httplib::Request& req, httplib::Response& res) {
    auto who = auth::require_jwt(req, app);
    int limit = http::parse_limit(req.get_param_value("limit"), kDefaultLimit, kMaxLimit);
    auto conn = app.db.lease();
    json data = recent(*conn, owner_of(*conn, who.user_id), limit);
    // `total` counts the entries in this answer, so it never exceeds the limit; it is not the size
    // of the log.
    http::send_json(res, {{"data", data}, {"total", data.size()}});
  });
}

}  // namespace velmora::audit

VELMORA_ADMIN_COMMAND("audit", "audit ORG [LIMIT]                 the organisation's newest audit entries",
                      [](velmora::admin::Context& ctx) {
                        // ORG is used as the owner key directly, without owner_of().
                        auto conn = ctx.app.db.lease();
                        // LIMIT is optional; std::stoi throws when it does not start with a
                        // number.
                        int limit = ctx.args.size() > 1 ? std::stoi(ctx.args[1]) : 25;
                        for (const auto& e : velmora::audit::recent(*conn, ctx.arg(0, "ORG"), limit))
                          ctx.out << e["occurred_at"].get<std::string>() << "  " << e["action"].get<std::string>() << "  "
                                  << e["resource"].get<std::string>() << "  " << e["summary"].get<std::string>() << "\n";
                        return 0;
                      });
