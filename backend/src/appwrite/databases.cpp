// Documents of the four collections under /v1/databases/{DATABASE_ID}/collections/{name}/documents.
// Every read and write is checked against the caller: a user sees their own memberships and AI
// settings, the organisations they belong to and their organisations' stored rows.
#include <httplib.h>

#include <algorithm>
#include <span>

#include "accounts/memberships.hpp"
#include "app/app.hpp"
#include "appwrite/queries.hpp"
#include "appwrite/rate_limit.hpp"
#include "auth/guard.hpp"
#include "http/json.hpp"
#include "store/documents.hpp"
#include "store/limits.hpp"

namespace velmora::appwrite {

namespace {

using accounts::is_member;
using accounts::member_role;
using http::json;
using store::Collection;
using store::document_json;
using store::find_collection;
using store::insert_document;
using store::write_document;

// Two captures: matches[1] is the database id, matches[2] the collection. The single-document
// routes append a third, so the document id is matches[3]. Another group added to this pattern
// would shift those numbers in the handlers.
constexpr const char* kBase = R"(/v1/databases/([^/]+)/collections/([^/]+)/documents)";
constexpr const char* kMemberOrgs =
    "SELECT organisation_id FROM documents WHERE collection = 'user_organisations' AND user_id = ?";

// Handlers call this before they look at the session, so an unknown database or collection is a
// 404 even for a caller who is not logged in.
const Collection& resolve(const httplib::Request& req, const App& app) {
  if (req.matches[1] != app.config.database_id) throw http::not_found("Database not found", "database_not_found");
  const Collection* c = find_collection(req.matches[2].str());
  if (!c) throw http::not_found("Collection with the requested ID could not be found.", "collection_not_found");
  return *c;
}

/// SQL condition (and its parameter) for the documents the user may read.
std::string visible_clause(const Collection& c) {
  // created_by matters right after an organisation is created: its creator has no membership yet
  // and must still be able to read it. This branch holds two placeholders for the user id, the
  // others one.
  if (c.name == "organisations") return std::string(" AND (organisation_id IN (") + kMemberOrgs + ") OR created_by = ?)";
  if (!c.user_attribute.empty()) return " AND user_id = ?";
  return std::string(" AND organisation_id IN (") + kMemberOrgs + ")";
}

// Must add as many values as visible_clause has placeholders, in the same place. For organisations
// the list becomes name, user, user; for the other collections name, user. A change to one
// function needs the same change in the other.
void bind_visible(const Collection& c, const std::string& user, std::vector<store::Param>& params) {
  params.emplace_back(user);
  if (c.name == "organisations") params.emplace_back(user);
}

[[noreturn]] void no_permission(const std::string& what) {
  throw http::HttpError(401, "The current user does not have permission to " + what + ".", "user_unauthorized", "FORBIDDEN");
}

// A missing key and a value that is not text both give an empty text, so in check_write they fail
// the comparison with the caller's id instead of throwing.
std::string text_of(const json& data, std::string_view key) {
  auto it = data.find(std::string(key));
  return it != data.end() && it->is_string() ? it->get<std::string>() : "";
}

/// May the user store this data in this collection? Throws the Appwrite 401 otherwise.
void check_write(store::Conn& conn, const Collection& c, const std::string& user, const std::string& id, const json& data,
                 bool creating) {
  // Applies to updates as well as new rows, since a changed organisation_id would otherwise move a
  // membership into another organisation.
  if (c.name == "user_organisations") {
    if (text_of(data, "user_id") != user) no_permission("write another user's membership");
    // Only the organisation's creator may attach a membership to it, or anyone could join any
    // organisation by naming its id.
    auto org = text_of(data, "organisation_id");
    if (org.empty() ||
        !conn.one("SELECT 1 FROM documents WHERE collection = 'organisations' AND id = ? AND created_by = ?", {org, user}))
      no_permission("join this organisation");
  } else if (c.name == "llm_user_settings") {
    if (text_of(data, "userId") != user) no_permission("write another user's settings");
  } else if (c.name == "integration_data") {
    if (!is_member(conn, user, text_of(data, "organisation_id"))) no_permission("write this organisation's data");
  } else if (c.name == "organisations" && !creating) {
    // Creating an organisation needs no role, as nobody can be a member of it yet. An update needs
    // the owner role, so being able to read the organisation is not enough.
    if (member_role(conn, user, id) != "owner") no_permission("update this organisation");
  }
}

json clean_data(const json& body) {
  auto it = body.find("data");
  if (it == body.end()) return json::object();
  json data = *it;
  if (data.is_string()) data = http::parse_limited(data.get<std::string>());
  if (!data.is_object()) throw http::bad_request("Invalid `data` param: Value must be a valid JSON object");
  // Keys starting with $ are dropped, so a client may send back a document it has read: {"$id":
  // "a", "name": "b"} is stored as {"name": "b"}. erase returns the next position, which is why
  // only the other branch steps forward.
  for (auto i = data.begin(); i != data.end();) {
    if (!i.key().empty() && i.key()[0] == '$') i = data.erase(i);
    else ++i;
  }
  return data;
}

/// The plan and status of an organisation (and their copies on memberships) are the service's:
/// a new one starts on the free plan, an update keeps what is stored, and only `admin plan`
/// changes them.
void keep_service_fields(const Collection& c, json& data, const json& stored) {
  static const std::pair<std::string_view, const char*> kOrganisation[] = {{"plan", "free"}, {"status", "active"}};
  static const std::pair<std::string_view, const char*> kMembership[] = {{"subscription", "free"}, {"account_status", "active"}};
  std::span<const std::pair<std::string_view, const char*>> fields;
  if (c.name == "organisations") fields = kOrganisation;
  else if (c.name == "user_organisations") fields = kMembership;
  // Three cases for each field. If the stored document has it, that value replaces what the client
  // sent; if it lacks it, the client's value is removed; with no stored document the initial value
  // is set. So a new organisation sent with plan "pro" is stored as "free". For other collections
  // fields is empty and nothing happens.
  for (const auto& [name, initial] : fields) {
    std::string key(name);
    if (stored.is_object() && stored.contains(key)) data[key] = stored[key];
    else if (stored.is_object()) data.erase(key);
    else data[key] = initial;
  }
}

void enforce_rate_limit(store::Conn& conn, const Collection& c, const std::string& user) {
  if (c.name != "integration_data") return;
  // Both write handlers come here after check_write, so a write refused for lack of permission
  // uses no slot.
  if (!take_write_slot(conn, "integration_data", user))
    throw http::HttpError(429, "Rate limit for the current endpoint has been exceeded. Please try again after some time.",
                          "general_rate_limit_exceeded", "RATE_LIMITED");
}

std::vector<std::string> query_texts(const httplib::Request& req) {
  std::vector<std::pair<long, std::string>> indexed;
  // Params are sorted by key as text, which puts queries[10] before queries[2], so the number in
  // the brackets is used for sorting instead. Keys without a usable number count up from 2^30, or
  // 1073741824, above the largest eight-digit index 99999999. With queries[10], queries[2] and
  // queries[] the result is 2, 10, then the unnumbered one.
  long next = 1L << 30;
  for (const auto& [key, value] : req.params) {
    if (key.rfind("queries[", 0) == 0 && key.back() == ']') {
      std::string index = key.substr(8, key.size() - 9);
      long n = next++;
      if (!index.empty() && std::all_of(index.begin(), index.end(), ::isdigit) && index.size() < 9) n = std::stol(index);
      indexed.emplace_back(n, value);
    } else if (key == "queries") {
      indexed.emplace_back(next++, value);
    }
  }
  std::stable_sort(indexed.begin(), indexed.end(), [](auto& a, auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (auto& [n, v] : indexed) out.push_back(v);
  return out;
}

// Visibility is part of the query, so a document the user may not read and one that does not exist
// both come back empty, and the caller's 404 does not tell them apart.
std::optional<store::Row> visible_row(store::Conn& conn, const Collection& c, const std::string& user, const std::string& id) {
  std::vector<store::Param> params{std::string(c.name), id};
  bind_visible(c, user, params);
  auto rows = conn.all_v(
      "SELECT id, data, seq, created_at, updated_at FROM documents WHERE collection = ? AND id = ?" + visible_clause(c), params);
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

[[noreturn]] void document_not_found() {
  throw http::not_found("Document with the requested ID could not be found.", "document_not_found");
}

}  // namespace

void mount_databases(httplib::Server& server, App& app) {
  server.Get(kBase, [&app](const httplib::Request& req, httplib::Response& res) {
    const Collection& c = resolve(req, app);
    auto who = auth::require_session(req, app);
    ListQuery q = parse_queries(query_texts(req));
    std::vector<store::Param> params{std::string(c.name)};
    bind_visible(c, who.user_id, params);
    // Values are bound by position: collection, visibility, then the client's filters, in the
    // order in which the where text below joins its parts.
    params.insert(params.end(), q.params.begin(), q.params.end());
    std::string where = " FROM documents WHERE collection = ?" + visible_clause(c) + q.where;

    auto conn = app.db.lease();
    // Counts the matches before limit and offset, so the client can page. The sort values are left
    // out because this statement has no ORDER BY.
    auto total = conn->all_v("SELECT COUNT(*)" + where, params);
    std::vector<store::Param> page = params;
    page.insert(page.end(), q.order_params.begin(), q.order_params.end());
    page.emplace_back(q.limit);
    page.emplace_back(q.offset);
    auto rows =
        conn->all_v("SELECT id, data, seq, created_at, updated_at" + where + " ORDER BY " + q.order + " LIMIT ? OFFSET ?", page);
    json documents = json::array();
    // A row that document_json turns into null is left out of the list; the single-document route
    // below answers 404 for it.
    for (const auto& r : rows)
      if (auto doc = document_json(app.config, c.name, r); !doc.is_null()) documents.push_back(std::move(doc));
    http::send_json(res, {{"total", total.front().integer(0)}, {"documents", documents}});
  });

  server.Get(std::string(kBase) + "/([^/]+)", [&app](const httplib::Request& req, httplib::Response& res) {
    const Collection& c = resolve(req, app);
    auto who = auth::require_session(req, app);
    auto conn = app.db.lease();
    auto row = visible_row(*conn, c, who.user_id, req.matches[3]);
    if (!row) document_not_found();
    json doc = document_json(app.config, c.name, *row);
    if (doc.is_null()) document_not_found();
    http::send_json(res, doc);
  });

  server.Post(kBase, [&app](const httplib::Request& req, httplib::Response& res) {
    const Collection& c = resolve(req, app);
    auto who = auth::require_session(req, app);
    auto body = http::body_object(req);
    std::string id = http::require_string(body, "documentId");
    json data = clean_data(body);
    // The null stands for "nothing stored yet" and selects the initial values. The size is checked
    // afterwards, so it covers what is really stored.
    keep_service_fields(c, data, nullptr);
    http::check_size(data, store::kMaxDocumentBytes, "A document");
    auto conn = app.db.lease();
    // Opened before the permission check, so that the check, the rate-limit slot and the insert
    // belong to one transaction. An exception from any of them skips the commit.
    store::Transaction tx(*conn);
    check_write(*conn, c, who.user_id, id, data, true);
    enforce_rate_limit(*conn, c, who.user_id);
    json doc = insert_document(*conn, app.config, c, id, data, who.user_id);
    tx.commit();
    http::send_json(res, doc, 201);
  });

  server.Patch(std::string(kBase) + "/([^/]+)", [&app](const httplib::Request& req, httplib::Response& res) {
    const Collection& c = resolve(req, app);
    auto who = auth::require_session(req, app);
    auto body = http::body_object(req);
    json changes = clean_data(body);
    std::string id = req.matches[3];
    auto conn = app.db.lease();
    store::Transaction tx(*conn);
    // Decides between the two refusals: a document the caller cannot see is a 404 here, while one
    // they can see but not change gets the 401 from check_write.
    auto row = visible_row(*conn, c, who.user_id, id);
    if (!row) document_not_found();
    json data = http::parse_limited(row->text(1));
    if (!data.is_object()) data = json::object();
    // A copy from before the merge, from which keep_service_fields restores its fields.
    json stored = data;
    // Merges top-level keys only. With {"a": {"x": 1, "y": 2}} stored, a change of {"a": {"x": 3}}
    // leaves {"a": {"x": 3}}, and a key sent as null is stored as null rather than removed.
    data.update(changes);
    keep_service_fields(c, data, stored);
    http::check_size(data, store::kMaxDocumentBytes, "A document");
    // Checks the merged data, not the changes alone: a patch that leaves out user_id is still
    // checked against the stored one, and a patch that names a new organisation is checked against
    // that one.
    check_write(*conn, c, who.user_id, id, data, false);
    enforce_rate_limit(*conn, c, who.user_id);
    json doc = write_document(*conn, app.config, c, id, data);
    tx.commit();
    http::send_json(res, doc);
  });
}

}  // namespace velmora::appwrite
