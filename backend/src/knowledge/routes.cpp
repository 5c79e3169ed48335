// POST /api/agent/knowledge: "uploadDocument", "listDocuments" and "deleteDocument" on one of
// the caller's knowledge datasets, within the caller's organisation.
#include <httplib.h>

#include "accounts/memberships.hpp"
#include "admin/admin.hpp"
#include "app/app.hpp"
#include "auth/guard.hpp"
#include "http/json.hpp"
#include "knowledge/knowledge.hpp"
#include "sources/table.hpp"

namespace velmora::knowledge {

namespace {

constexpr int kDefaultDocuments = 100;
constexpr int kMaxDocuments = 1000;

// Limits the value while it is still a double, so a huge number cannot overflow the cast to int.
// 2.9 becomes 2 and 5000 becomes 1000, while 0, a negative number or a non-number gives the
// default of 100.
int max_documents(const json& body) {
  auto it = body.find("maxDocuments");
  if (it == body.end() || !it->is_number()) return kDefaultDocuments;
  double n = it->get<double>();
  return n >= 1 ? static_cast<int>(std::min<double>(n, kMaxDocuments)) : kDefaultDocuments;
}

}  // namespace

void mount(httplib::Server& server, App& app) {
  server.Post("/api/agent/knowledge", [&app](const httplib::Request& req, httplib::Response& res) {
    // The caller's identity, organisation and dataset are settled in this order before the action
    // is looked at, so a new action added below inherits these checks.
    auto who = auth::require_jwt(req, app);
    auto body = http::body_object(req);
    std::string action = http::require_string(body, "action");
    std::string dataset = http::require_string(body, "datasetId");
    auto conn = app.db.lease();
    std::string org = accounts::first_organisation(*conn, who.user_id);
    if (org.empty())
      throw http::HttpError(403, "Your workspace is not ready yet. Finish onboarding first.", "user_unauthorized",
                            "NO_WORKSPACE");
    // The functions called below do not check ownership themselves, so this must stay ahead of
    // them. A dataset of another user and one that does not exist get the same answer.
    if (!knowledge::owns_dataset(*conn, who.user_id, dataset))
      throw http::not_found("No such knowledge dataset", "document_not_found");

    if (action == "listDocuments") {
      json data = list_documents(*conn, org, dataset, max_documents(body));
      http::send_json(res, {{"data", data}, {"total", data.size()}, {"has_more", false}});
    } else if (action == "uploadDocument") {
      std::string name = http::require_string(body, "fileName");
      if (name.empty() || name.size() > 255) throw http::bad_request("fileName must be 1 to 255 characters");
      auto bytes = sources::decode_base64(http::require_string(body, "base64"));
      if (!bytes) throw http::bad_request("base64 is not valid base64");
      // NewDocument is filled by position and its members are all strings, so swapped values would
      // still compile. The decoded bytes are moved out and must not be used afterwards.
      json doc =
          add_document(*conn, app, {org, who.user_id, dataset, name, http::optional_string(body, "mimeType"), std::move(*bytes)});
      http::send_json(res, {{"document", doc}, {"id", doc["id"]}});
    } else if (action == "deleteDocument") {
      std::string id = http::require_string(body, "documentId");
      if (!delete_document(*conn, app, org, dataset, id)) throw http::not_found("No such document", "document_not_found");
      http::send_json(res, {{"result", "success"}});
    } else {
      throw http::bad_request("Unknown action: " + action, "general_argument_invalid", "UNKNOWN_ACTION");
    }
  });
}

}  // namespace velmora::knowledge

// Takes the organisation id straight from the command line and prints at most five passages, the
// default limit of search. The lowest score comes first as the best match, and finding nothing
// still returns 0.
VELMORA_ADMIN_COMMAND("knowledge-search", "knowledge-search ORG QUESTION     the passages that best answer a question",
                      [](velmora::admin::Context& ctx) {
                        auto conn = ctx.app.db.lease();
                        auto hits = velmora::knowledge::search(*conn, ctx.arg(0, "ORG"), ctx.arg(1, "QUESTION"));
                        for (const auto& h : hits) ctx.out << h.score << "  " << h.document_name << ": " << h.text << "\n";
                        if (hits.empty()) ctx.out << "no passage matches\n";
                        return 0;
                      });
