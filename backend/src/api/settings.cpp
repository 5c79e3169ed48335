// GET and POST /api/settings: named values per user, per organisation, or per user within an
// organisation. A caller reads and writes only their own user scope and the organisations they
// belong to; a setting that names another user stays hidden even inside a shared organisation.
#include <httplib.h>

#include "accounts/memberships.hpp"
#include "app/app.hpp"
#include "auth/guard.hpp"
#include "auth/random.hpp"
#include "http/json.hpp"
#include "http/query.hpp"
#include "secrets/secrets.hpp"
#include "store/limits.hpp"
#include "store/settings.hpp"

namespace velmora::api {

namespace {

using http::json;

constexpr int kDefaultLimit = 100;
constexpr int kMaxLimit = 1000;
constexpr const char* kColumns =
    "SELECT id, user_id, organisation_id, setting_key, setting_value, created_at, updated_at FROM settings";

// `setting_value` goes out as the stored JSON text, which the client decodes once: a text value
// "abc" arrives as "\"abc\"", so it can never be mistaken for a number or for broken JSON.
json setting_json(const store::Row& r) {
  const std::string& value = r.text(4);
  auto opt = [](const std::string& s) { return s.empty() ? json(nullptr) : json(s); };
  return {{"$id", r.text(0)},         {"id", r.text(0)},        {"user_id", opt(r.text(1))}, {"organisation_id", opt(r.text(2))},
          {"setting_key", r.text(3)}, {"setting_value", value}, {"created_at", r.text(5)},   {"updated_at", r.text(6)},
          {"$createdAt", r.text(5)},  {"$updatedAt", r.text(6)}};
}

/// The caller may act in this scope: their own user id, organisations they belong to.
void check_scope(store::Conn& conn, const std::string& caller, const std::string& user_id, const std::string& organisation_id) {
  if (!user_id.empty() && user_id != caller)
    throw http::forbidden("You do not have permission to access another user's settings.");
  if (!organisation_id.empty() && !accounts::is_member(conn, caller, organisation_id))
    throw http::forbidden("You do not have permission to access this organisation's settings.");
}

}  // namespace

void mount_settings(httplib::Server& server, App& app) {
  server.Get("/api/settings", [&app](const httplib::Request& req, httplib::Response& res) {
    auto who = auth::require_jwt(req, app);
    std::string user_id = req.get_param_value("userId"), org_id = req.get_param_value("organisationId");
    std::string key = req.get_param_value("settingKey"), prefix = req.get_param_value("keyStartsWith");
    int limit = http::parse_limit(req.get_param_value("limit"), kDefaultLimit, kMaxLimit);
    auto conn = app.db.lease();
    check_scope(*conn, who.user_id, user_id, org_id);

    std::string sql = std::string(kColumns) +
                      " WHERE (user_id = '' OR user_id = ?) AND (organisation_id = '' OR organisation_id IN ("
                      "SELECT organisation_id FROM documents WHERE collection = 'user_organisations' AND user_id = ?))";
    std::vector<store::Param> params{who.user_id, who.user_id};
    if (!user_id.empty()) sql += " AND user_id = ?", params.emplace_back(user_id);
    if (!org_id.empty()) sql += " AND organisation_id = ?", params.emplace_back(org_id);
    if (!key.empty()) sql += " AND setting_key = ?", params.emplace_back(key);
    if (!prefix.empty())
      sql += " AND substr(setting_key, 1, ?) = ?", params.emplace_back(static_cast<long long>(prefix.size())),
          params.emplace_back(prefix);
    sql += " ORDER BY updated_at DESC, rowid DESC LIMIT ?";
    params.emplace_back(limit);

    json documents = json::array();
    for (const auto& r : conn->all_v(sql, params)) {
      documents.push_back(setting_json(r));
      documents.back()["setting_value"] =
          secrets::reveal_setting(app.config.data_dir, r.text(3), r.text(4), r.text(1) == who.user_id);
    }
    http::send_json(res, {{"documents", documents}, {"total", documents.size()}});
  });

  server.Post("/api/settings", [&app](const httplib::Request& req, httplib::Response& res) {
    auto who = auth::require_jwt(req, app);
    auto body = http::body_object(req);
    std::string user_id = http::optional_string(body, "userId"), org_id = http::optional_string(body, "organisationId");
    std::string key = http::optional_string(body, "settingKey");
    if (user_id.empty() && org_id.empty())
      throw http::bad_request("A user or organisation id is required", "general_argument_invalid", "SCOPE_REQUIRED");
    if (key.empty() || key.size() > 256)
      throw http::bad_request("settingKey is required", "general_argument_invalid", "KEY_REQUIRED");
    // Kept as the JSON it was given: an object stays an object, a text stays a text.
    json value = body.contains("settingValue") ? body["settingValue"] : json(nullptr);
    http::check_size(value, store::kMaxSettingValueBytes, "A setting value");

    auto conn = app.db.lease();
    check_scope(*conn, who.user_id, user_id, org_id);
    if (key == secrets::kRegistryKey) value = secrets::seal_registry(app.config.data_dir, value);
    store::upsert_setting(*conn, {user_id, org_id}, key, value);
    auto row = conn->one(std::string(kColumns) + " WHERE user_id = ? AND organisation_id = ? AND setting_key = ?",
                         {user_id, org_id, key});
    json document = setting_json(*row);
    document["setting_value"] = secrets::reveal_setting(app.config.data_dir, key, row->text(4), row->text(1) == who.user_id);
    http::send_json(res, {{"document", document}});
  });
}

}  // namespace velmora::api
