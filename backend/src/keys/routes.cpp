// GET /api/keys/knowledge: the caller's knowledge settings with the key masked (made on first use).
// POST /api/keys/knowledge/copy: the whole key, for the caller's explicit copy action only.
#include <httplib.h>

#include "app/app.hpp"
#include "auth/guard.hpp"
#include "http/json.hpp"
#include "keys/keys.hpp"

namespace velmora::keys {

namespace {

std::string first_of(const http::json& doc, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    auto it = doc.find(n);
    if (it != doc.end() && it->is_string() && !it->get<std::string>().empty()) return it->get<std::string>();
  }
  return "";
}

}  // namespace

void mount(httplib::Server& server, App& app) {
  server.Get("/api/keys/knowledge", [&app](const httplib::Request& req, httplib::Response& res) {
    auto who = auth::require_jwt(req, app);
    auto conn = app.db.lease();
    auto key = ensure_key(*conn, app.config, who.user_id);
    http::json out = {{"userId", who.user_id}, {"apiKey", key.masked}};
    // The dataset, name and limit come from the user's own knowledge settings document.
    auto row = conn->one("SELECT data FROM documents WHERE collection = 'llm_user_settings' AND user_id = ? ORDER BY seq LIMIT 1",
                         {who.user_id});
    if (row) {
      auto doc = http::json::parse(row->text(0), nullptr, false);
      if (doc.is_object()) {
        if (auto v = first_of(doc, {"datasetId", "dataset_id"}); !v.empty()) out["datasetId"] = v;
        if (auto v = first_of(doc, {"name"}); !v.empty()) out["name"] = v;
        for (const char* n : {"maxDocuments", "max_documents"})
          if (doc.contains(n) && !doc[n].is_null()) {
            out["maxDocuments"] = doc[n];
            break;
          }
      }
    }
    http::send_json(res, out);
  });

  server.Post("/api/keys/knowledge/copy", [&app](const httplib::Request& req, httplib::Response& res) {
    auto who = auth::require_jwt(req, app);
    auto conn = app.db.lease();
    res.set_header("Cache-Control", "no-store");
    http::send_json(res, {{"apiKey", reveal_key(*conn, app.config, who.user_id)}});
  });
}

}  // namespace velmora::keys
