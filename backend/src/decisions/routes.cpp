// POST /api/conversation/evaluate, GET and PUT /api/conversation/state/{id}: the decision
// service over the execution state each conversation keeps in SQLite. A state belongs to the
// caller and their organisation; nobody else reads or changes it.
#include <httplib.h>

#include "accounts/memberships.hpp"
#include "admin/admin.hpp"
#include "app/app.hpp"
#include "auth/guard.hpp"
#include "decisions/decisions.hpp"
#include "http/json.hpp"
#include "store/migrations.hpp"

// The primary key spans organisation, user and conversation, so two users may hold the same
// conversation id without sharing a row. The upsert in save_state() names these three columns as
// its conflict target, so key and query must change together.
VELMORA_MIGRATION("decisions", 1, R"sql(
CREATE TABLE conversation_states (
  organisation_id TEXT NOT NULL,
  user_id TEXT NOT NULL,
  conversation_id TEXT NOT NULL,
  state TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (organisation_id, user_id, conversation_id)
);
)sql");

namespace velmora::decisions {

namespace {

// In bytes, for ids from the path as well as from the body.
constexpr std::size_t kMaxIdLength = 200;

// The owner part of the key. Both load_state() and save_state() take it, which keeps every route
// here within the caller's own rows.
struct Scope {
  std::string organisation_id;
  std::string user_id;
};

// Null stands for "no usable state": no row, text that is not JSON, or JSON that is not an object.
json load_state(store::Conn& conn, const Scope& s, const std::string& conversation_id) {
  auto row = conn.one("SELECT state FROM conversation_states WHERE organisation_id = ? AND user_id = ? AND conversation_id = ?",
                      {s.organisation_id, s.user_id, conversation_id});
  if (!row) return nullptr;
  // With exceptions turned off, a parse failure gives a discarded value, which the object test
  // below turns into null.
  json state = json::parse(row->text(0), nullptr, false);
  return state.is_object() ? state : json(nullptr);
}

// Inserts the first state and replaces later ones whole, so the caller must pass the full state
// and not just the keys that changed.
void save_state(store::Conn& conn, const Scope& s, const std::string& conversation_id, const json& state) {
  conn.exec(
      "INSERT INTO conversation_states (organisation_id, user_id, conversation_id, state, updated_at) VALUES (?, ?, ?, ?, ?)"
      " ON CONFLICT (organisation_id, user_id, conversation_id) DO UPDATE SET state = excluded.state,"
      " updated_at = excluded.updated_at",
      {s.organisation_id, s.user_id, conversation_id, state.dump(), http::iso_time()});
}

// For the routes that have the id in their path, where it is required. The evaluate route tests
// the length itself, because there the id may be absent.
std::string checked_id(const std::string& id) {
  if (id.empty() || id.size() > kMaxIdLength) throw http::bad_request("A conversation id is required");
  return id;
}

// Lenient on purpose of the data's role as a description: a missing or non-array list counts as no
// files, and entries that are not objects or have no name are skipped. A missing kind becomes
// "other", which evaluate() offers neither the workspace nor the knowledge base.
std::vector<Attachment> attachments_of(const json& body) {
  std::vector<Attachment> out;
  auto it = body.find("attachments");
  if (it == body.end() || !it->is_array()) return out;
  for (const auto& a : *it) {
    if (!a.is_object()) continue;
    Attachment att{http::optional_string(a, "name"), http::optional_string(a, "kind", "other")};
    if (!att.name.empty()) out.push_back(std::move(att));
  }
  return out;
}

}  // namespace

// The handlers keep a reference to app, so it has to outlive the server.
void mount(httplib::Server& server, App& app) {
  server.Post("/api/conversation/evaluate", [&app](const httplib::Request& req, httplib::Response& res) {
    auto who = auth::require_jwt(req, app);
    auto body = http::body_object(req);
    Request r;
    // A message that is absent or not a string becomes "", which evaluate() understands as nothing
    // typed.
    r.message = body.contains("message") && body["message"].is_string() ? body["message"].get<std::string>() : "";
    r.option = body.contains("option") && body["option"].is_string() ? body["option"].get<std::string>() : "";
    r.mode = http::optional_string(body, "mode", "agent");
    r.attachments = attachments_of(body);
    // Optional: without an id nothing is loaded or stored, and the client has to send the returned
    // state back with its next turn.
    std::string conversation_id = http::optional_string(body, "conversationId");
    if (conversation_id.size() > kMaxIdLength) throw http::bad_request("conversationId is too long");

    auto conn = app.db.lease();
    Scope scope{accounts::first_organisation(*conn, who.user_id), who.user_id};
    // The stored state wins over the one the client carries; a new conversation has only that.
    json before = conversation_id.empty() ? json(nullptr) : load_state(*conn, scope, conversation_id);
    if (before.is_null() && body.contains("state") && body["state"].is_object()) before = body["state"];
    Evaluation e = evaluate(before, r);
    // Saved before the reply is sent, also when the result is a question, so that the answer finds
    // its pending request on the next turn.
    if (!conversation_id.empty()) save_state(*conn, scope, conversation_id, e.state);

    json out = {{"state", e.state}};
    // Null parts are left out. At most one of the two appears: a decision when the user must
    // choose, a request when the agent may run, and neither after a cancel.
    if (!e.decision.is_null()) out["decision"] = e.decision;
    if (!e.execution_request.is_null()) out["execution_request"] = e.execution_request;
    http::send_json(res, out);
  });

  server.Get(R"(/api/conversation/state/([^/]+))", [&app](const httplib::Request& req, httplib::Response& res) {
    auto who = auth::require_jwt(req, app);
    std::string id = checked_id(req.matches[1]);
    auto conn = app.db.lease();
    Scope scope{accounts::first_organisation(*conn, who.user_id), who.user_id};
    // A conversation without a stored state is answered with "state": null, not with an error.
    http::send_json(res, {{"conversationId", id}, {"state", load_state(*conn, scope, id)}});
  });

  // Takes a status and no other part of the state. If nothing is stored yet, with_status() starts
  // from an empty object and the save creates the row.
  server.Put(R"(/api/conversation/state/([^/]+))", [&app](const httplib::Request& req, httplib::Response& res) {
    auto who = auth::require_jwt(req, app);
    std::string id = checked_id(req.matches[1]);
    auto body = http::body_object(req);
    std::string status = http::require_string(body, "execution_status");
    auto conn = app.db.lease();
    Scope scope{accounts::first_organisation(*conn, who.user_id), who.user_id};
    json state;
    // The status is checked before save_state() is reached, so a refused one leaves the stored row
    // as it was. The catch turns the exception into an answer about the request.
    try {
      state = with_status(load_state(*conn, scope, id), status);
    } catch (const std::invalid_argument& e) {
      throw http::bad_request(e.what(), "general_argument_invalid", "INVALID_STATUS");
    }
    save_state(*conn, scope, id, state);
    http::send_json(res, {{"conversationId", id}, {"state", state}});
  });
}

}  // namespace velmora::decisions

// Searches by conversation id alone, across organisations and users, unlike the routes; each line
// therefore begins with the two owner ids. Exits with 1 when nothing is stored, so a script can
// tell.
VELMORA_ADMIN_COMMAND("decision-state", "decision-state CONVERSATION_ID    the stored execution states of a conversation",
                      [](velmora::admin::Context& ctx) {
                        auto conn = ctx.app.db.lease();
                        auto rows =
                            conn->all("SELECT organisation_id, user_id, state FROM conversation_states WHERE conversation_id = ?",
                                      {ctx.arg(0, "CONVERSATION_ID")});
                        for (const auto& r : rows) ctx.out << r.text(0) << " " << r.text(1) << " " << r.text(2) << "\n";
                        if (rows.empty()) ctx.out << "no state stored\n";
                        return rows.empty() ? 1 : 0;
                      });
