// The stored conversations of the caller: listing (by source, and as the conversation store
// path with Appwrite's JSON queries), the exchanges of one, renaming and deleting. Another
// user's conversation answers exactly like a missing one.
#include <httplib.h>

#include <algorithm>

#include "api/chat.hpp"
#include "api/chat_store.hpp"
#include "auth/guard.hpp"
#include "http/json.hpp"

namespace velmora::api {

namespace {

using http::json;

http::HttpError no_conversation() {
  return http::HttpError(404, "Conversation not found", "document_not_found", "CONVERSATION_NOT_FOUND");
}

// Entries that are not strings are dropped, and a value that is not an array gives an empty list,
// which the callers treat as a filter that matches nothing.
std::vector<std::string> as_strings(const json& values) {
  std::vector<std::string> out;
  if (!values.is_array()) return out;
  for (const auto& v : values)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

/// The queries the client sends to the conversation store path. The caller's own user id is
/// the only one answered: an equal query on another user yields no documents.
struct StoreQuery {
  chat::ListFilter filter;
  // Set by any filter that cannot match, including an empty source list. It is not cleared again,
  // so one such query empties the whole result whatever the others ask for.
  bool other_user = false;
};

// Folds the repeated queries[] parameters into one filter. Sources from several queries add up,
// while a later order or limit replaces an earlier one. Anything outside the handled methods and
// attributes is refused, so a client never takes an unfiltered list for a filtered one.
StoreQuery parse_store_queries(const httplib::Request& req, const std::string& caller) {
  StoreQuery q;
  // Builds the error without throwing it; the throw stays at each call, where it is visible that
  // control ends.
  auto fail = [](const std::string& why) {
    return http::bad_request("Invalid query: " + why, "general_query_invalid", "INVALID_QUERY");
  };
  std::size_t n = req.get_param_value_count("queries[]");
  for (std::size_t i = 0; i < n; ++i) {
    json query = http::parse_limited(req.get_param_value("queries[]", i));
    // Text that does not parse gives a value that is no object, so it ends in the same refusal as
    // a well-formed query of the wrong shape.
    if (!query.is_object() || !query.contains("method") || !query["method"].is_string()) throw fail("not a query object");
    std::string method = query["method"], attribute = query.value("attribute", "");
    json values = query.value("values", json::array());
    if (method == "equal") {
      auto list = as_strings(values);
      if (attribute == "userId") {
        // It is enough that the caller is among the values: a list naming the caller and someone
        // else passes, because the listing is made for the caller's id alone.
        if (std::find(list.begin(), list.end(), caller) == list.end()) q.other_user = true;
      } else if (attribute == "source") {
        if (list.empty()) q.other_user = true;  // equal to nothing matches nothing
        q.filter.sources.insert(q.filter.sources.end(), list.begin(), list.end());
      } else {
        throw fail("attribute " + attribute + " cannot be filtered");
      }
    } else if (method == "orderDesc" || method == "orderAsc") {
      if (attribute != "updatedAt" && attribute != "$updatedAt" && attribute != "createdAt" && attribute != "$createdAt")
        throw fail("attribute " + attribute + " cannot be ordered");
      q.filter.newest_first = method == "orderDesc";
    } else if (method == "limit") {
      // The order of these tests matters: values[0] is read only once the array is known to have
      // an element, and get<long> only once that element is an integer. A limit of 0 or 2.5 is
      // refused.
      if (!values.is_array() || values.empty() || !values[0].is_number_integer() || values[0].get<long>() < 1)
        throw fail("limit needs a positive whole number");
      // Larger limits are lowered, not refused: 9000 becomes 5000. The minimum is taken as long,
      // before the cast, so a huge number cannot wrap when narrowed to int.
      q.filter.limit = static_cast<int>(std::min<long>(values[0].get<long>(), 5000));
    } else {
      throw fail("method " + method + " is not supported");
    }
  }
  return q;
}

}  // namespace

// Each handler calls require_jwt before anything else and passes the resulting user id to the
// store. The handlers keep a reference to app, so app must outlive the server.
void mount_chat_conversations(httplib::Server& server, App& app) {
  server.Get("/api/ai/chat/conversations", [&app](const httplib::Request& req, httplib::Response& res) {
    auto who = auth::require_jwt(req, app);
    chat::ListFilter filter;
    filter.sources = chat::source_filter(req.get_param_value("source"));
    auto conn = app.db.lease();
    json data = json::array();
    for (const auto& c : chat::list_conversations(*conn, who.user_id, filter)) data.push_back(chat::conversation_json(c));
    // The total is the number of entries in this reply.
    http::send_json(res, {{"data", data}, {"total", data.size()}});
  });

  server.Get("/api/ai/chat/messages", [&app](const httplib::Request& req, httplib::Response& res) {
    auto who = auth::require_jwt(req, app);
    std::string id = req.get_param_value("conversationId");
    if (id.empty()) throw http::bad_request("conversationId is required", "general_argument_invalid", "CONVERSATION_REQUIRED");
    auto conn = app.db.lease();
    // This lookup is the ownership check. exchanges_json receives only the conversation id, so it
    // must not be reached before the conversation is known to belong to the caller.
    auto c = chat::own_conversation(*conn, who.user_id, id);
    if (!c) throw no_conversation();
    http::send_json(res, {{"conversation", chat::conversation_json(*c)}, {"data", chat::exchanges_json(*conn, id)}});
  });

  server.Delete(R"(/api/ai/chat/conversations/([^/]+))", [&app](const httplib::Request& req, httplib::Response& res) {
    auto who = auth::require_jwt(req, app);
    auto conn = app.db.lease();
    // The user id goes into the delete itself, so no separate ownership lookup is needed; a false
    // result becomes the 404.
    if (!chat::delete_conversation(*conn, who.user_id, req.matches[1])) throw no_conversation();
    res.status = 204;
  });

  server.Post(R"(/api/ai/chat/conversations/([^/]+)/name)", [&app](const httplib::Request& req, httplib::Response& res) {
    auto who = auth::require_jwt(req, app);
    auto body = http::body_object(req);
    std::string name = http::optional_string(body, "name");
    auto b = name.find_first_not_of(" \t\r\n");
    // Trims blanks at both ends. For two spaces, "Plan A", a space and a newline, b is 2 and the
    // last kept position is 7, so 6 characters are taken from 2. An all-blank name has no start
    // position and becomes empty, since substr would throw on npos; the next check then refuses
    // it.
    name = b == std::string::npos ? std::string() : name.substr(b, name.find_last_not_of(" \t\r\n") - b + 1);
    if (name.empty()) throw http::bad_request("name is required", "general_argument_invalid", "NAME_REQUIRED");
    // The length is taken after trimming, so surrounding blanks do not count towards the limit.
    if (name.size() > 200)
      throw http::bad_request("name is longer than 200 characters", "general_argument_invalid", "NAME_TOO_LONG");
    auto conn = app.db.lease();
    std::string id = req.matches[1];
    if (!chat::rename_conversation(*conn, who.user_id, id, name)) throw no_conversation();
    // The conversation is read again after the rename, so the reply shows the row as stored.
    http::send_json(res, chat::conversation_json(*chat::own_conversation(*conn, who.user_id, id)));
  });

  server.Get(R"(/api/databases/([^/]+)/collections/ai_conversations/documents)",
             [&app](const httplib::Request& req, httplib::Response& res) {
               auto who = auth::require_jwt(req, app);
               // Only the configured database id is answered. The check comes after
               // authentication, so a caller without a valid login does not learn whether the id
               // was right.
               if (req.matches[1] != app.config.database_id) throw http::not_found("Database not found", "database_not_found");
               auto q = parse_store_queries(req, who.user_id);
               json documents = json::array();
               // A filter that cannot match skips the database and answers with an empty list and
               // a total of 0, not with an error.
               if (!q.other_user) {
                 auto conn = app.db.lease();
                 for (const auto& c : chat::list_conversations(*conn, who.user_id, q.filter))
                   documents.push_back(chat::conversation_document(c, app.config));
               }
               http::send_json(res, {{"total", documents.size()}, {"documents", documents}});
             });
}

}  // namespace velmora::api
