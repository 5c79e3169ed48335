// GET /api/ai/insights, POST /api/ai/insights/generate and POST /api/ai/insights/{id}/investigate.
// An insight belongs to one organisation; a caller sees those of the organisations they are a
// member of, and names one with organisationId (their first one otherwise).
#include <httplib.h>

#include "api/chat_store.hpp"
#include "app/app.hpp"
#include "auth/guard.hpp"
#include "auth/random.hpp"
#include "http/json.hpp"
#include "http/query.hpp"
#include "insights/explain.hpp"
#include "insights/organisation.hpp"
#include "insights/store.hpp"

namespace velmora::api {

namespace {

using http::json;

constexpr int kDefaultLimit = 50;
constexpr int kMaxLimit = 200;

// Reads the organisation from the JSON body for the two POST routes; the GET route takes it from
// the query instead.
std::string body_organisation(const httplib::Request& req) {
  auto body = http::body_object(req);
  return http::optional_string(body, "organisationId");
}

}  // namespace

// The handlers keep a reference to app, so it must outlive the server. Each one authenticates
// first, then reads its input, and only then leases a connection and settles the organisation.
void mount_insights(httplib::Server& server, App& app) {
  server.Get("/api/ai/insights", [&app](const httplib::Request& req, httplib::Response& res) {
    auto who = auth::require_jwt(req, app);
    int limit = http::parse_limit(req.get_param_value("limit"), kDefaultLimit, kMaxLimit);
    auto conn = app.db.lease();
    std::string org = insights::organisation_for(*conn, who.user_id, req.get_param_value("organisationId"));
    // A user without an organisation gets an empty feed here, whereas the generate route answers
    // 403.
    if (org.empty()) return http::send_json(res, {{"data", json::array()}, {"total", 0}});
    // Must come before the list, so that findings of a run that is due appear in this same
    // response. That request then waits for the whole run.
    insights::run_if_due(*conn, who.user_id, org);
    json data = insights::list(*conn, org, limit);
    // total is the number of insights returned, so it never exceeds the limit and does not tell
    // how many are stored.
    http::send_json(res, {{"data", data}, {"total", data.size()}});
  });

  server.Post("/api/ai/insights/generate", [&app](const httplib::Request& req, httplib::Response& res) {
    auto who = auth::require_jwt(req, app);
    std::string named = body_organisation(req);
    auto conn = app.db.lease();
    std::string org = insights::organisation_for(*conn, who.user_id, named);
    if (org.empty())
      throw http::HttpError(403, "Your workspace is not ready yet. Finish onboarding first.", "user_unauthorized",
                            "ORGANISATION_REQUIRED");
    // Runs at once, without the daily interval or the feed setting that run_if_due checks.
    auto run = insights::generate(*conn, who.user_id, org);
    http::send_json(res, {{"ok", true}, {"created", run.created}, {"repeated", run.repeated}, {"rowsAnalysed", run.rows}});
  });

  server.Post(R"(/api/ai/insights/([^/]+)/investigate)", [&app](const httplib::Request& req, httplib::Response& res) {
    auto who = auth::require_jwt(req, app);
    std::string id = req.matches[1];
    std::string named = body_organisation(req);
    auto conn = app.db.lease();
    std::string org = insights::organisation_for(*conn, who.user_id, named);
    // The search is limited to the settled organisation, so an insight of another one gives the
    // same 404 as an unknown id.
    json insight = org.empty() ? json() : insights::find(*conn, org, id);
    if (insight.is_null()) throw http::HttpError(404, "Insight not found", "document_not_found", "INSIGHT_NOT_FOUND");
    auto explained = insights::explain(*conn, who.user_id, org, insight);
    chat::Conversation c{
        auth::unique_id(), who.user_id, org, chat::conversation_name(insight["title"].get<std::string>()), "feed", "", ""};
    // The token counts are zero because explain builds its answer from stored rows and fixed text.
    json usage = {
        {"promptTokens", 0}, {"completionTokens", 0}, {"totalTokens", 0}, {"model", "velmora-analyst"}, {"mode", "chat"}};
    // The answer is saved as the first exchange of a new conversation. The response carries just
    // the conversation id and the next prompt, so the client has to open the conversation to show
    // it.
    chat::record_exchange(
        *conn, c, true,
        {"Investigate the insight: " + insight["title"].get<std::string>(), explained.answer,
         json::array({{{"title", insight.value("source_label", "")}, {"type", "data_source"}}}), usage, nullptr, "chat", ""});
    http::send_json(res, {{"conversationId", c.id}, {"prompt", explained.prompt}, {"insightId", id}});
  });
}

}  // namespace velmora::api
