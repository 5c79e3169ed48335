// GET /api/ai/usage?organisationId=: the organisation's AI tokens this calendar month against
// its plan's limit.
#include <httplib.h>

#include "accounts/memberships.hpp"
#include "app/app.hpp"
#include "auth/guard.hpp"
#include "http/json.hpp"
#include "usage/usage.hpp"

namespace velmora::api {

void mount_usage(httplib::Server& server, App& app) {
  server.Get("/api/ai/usage", [&app](const httplib::Request& req, httplib::Response& res) {
    auto who = auth::require_jwt(req, app);
    std::string org = req.get_param_value("organisationId");
    // A missing parameter reads as an empty text, so absent and blank ids end in the same error,
    // before a connection is leased.
    if (org.empty()) throw http::bad_request("organisationId is required", "general_argument_invalid", "ORGANISATION_REQUIRED");
    auto conn = app.db.lease();
    // The id comes from the query string, so membership is checked before any figure is read.
    if (!accounts::is_member(*conn, who.user_id, org))
      throw http::forbidden("You do not have permission to view this organisation's usage.");
    // Worked out at request time on the connection that answered the membership check; this
    // handler keeps no figures between requests.
    auto s = usage::summary(*conn, org);
    http::send_json(res, {{"organisationId", org},
                          {"month", usage::current_month()},
                          {"tokensUsed", s.tokens_used},
                          {"tokenLimit", s.token_limit},
                          {"percentage", s.percentage},
                          {"throttled", s.throttled},
                          {"accountType", s.account_type}});
  });
}

}  // namespace velmora::api
