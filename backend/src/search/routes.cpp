// GET /api/search?q=&kinds=&limit=: the caller's own records that hold the words, best first.
#include <httplib.h>

#include <algorithm>

#include "app/app.hpp"
#include "auth/guard.hpp"
#include "http/json.hpp"
#include "http/query.hpp"
#include "search/search.hpp"

namespace velmora::search {

namespace {

constexpr int kDefaultLimit = 20;
constexpr int kMaxLimit = 50;
constexpr std::size_t kMaxQuery = 500;

// An empty parameter gives an empty list, which find reads as no filter on kind. Empty items are
// dropped and spaces around a name are trimmed, so " report,,insight " gives report and insight,
// while one unknown name refuses the whole request.
std::vector<std::string> parse_kinds(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // After a trailing comma start equals the size; that last pass sees an empty item, finds no
  // comma and leaves the loop.
  while (start <= text.size()) {
    auto comma = text.find(',', start);
    std::string kind = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    kind.erase(0, kind.find_first_not_of(' '));
    // For an item of spaces only, the line above has already emptied it; here npos + 1 wraps to 0,
    // so the erase is still valid.
    kind.erase(kind.find_last_not_of(' ') + 1);
    if (!kind.empty()) {
      const auto& known = known_kinds();
      if (std::find(known.begin(), known.end(), kind) == known.end())
        throw http::bad_request("Unknown kind: " + kind + " (conversation, message, report, insight or document)",
                                "general_argument_invalid", "INVALID_KIND");
      out.push_back(kind);
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

}  // namespace

void mount(httplib::Server& server, App& app) {
  server.Get("/api/search", [&app](const httplib::Request& req, httplib::Response& res) {
    auto who = auth::require_jwt(req, app);
    Query q{req.get_param_value("q"), parse_kinds(req.get_param_value("kinds")),
            http::parse_limit(req.get_param_value("limit"), kDefaultLimit, kMaxLimit)};
    if (q.text.size() > kMaxQuery) throw http::bad_request("The search text is too long (500 characters at most)");
    auto conn = app.db.lease();
    http::json hits = find(*conn, who.user_id, q);
    // The total counts the hits returned, so it never exceeds the limit applied in find.
    http::send_json(res, {{"hits", hits}, {"total", hits.size()}});
  });
}

}  // namespace velmora::search
