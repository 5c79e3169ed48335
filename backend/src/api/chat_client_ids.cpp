/*
 * Ties a client's own message id to the exchange it produced and replays that exchange when the
 * same id is sent again. One query decides both whether an id is known and what is replayed, so
 * the two answers cannot disagree. The storing side asks client_message_known first and calls
 * remember_client_message once the exchange has an id. On the replay side, stored_turn builds the
 * completion object and send_stored_turn writes it as JSON or as an event stream, depending on the
 * reply setting.
 */
#include "api/chat_client_ids.hpp"

#include "api/chat.hpp"
#include "api/chat_store.hpp"
#include "http/json.hpp"
#include "store/migrations.hpp"

// The primary key holds one row per user and id, so two users may pick the same id. No foreign key
// ties a row to its exchange, so a row can outlive it; readers therefore go through the join in
// kStoredTurn.
VELMORA_MIGRATION("chat", 2, R"sql(
CREATE TABLE chat_client_messages (
  user_id TEXT NOT NULL,
  client_message_id TEXT NOT NULL,
  conversation_id TEXT NOT NULL,
  exchange_id INTEGER NOT NULL,
  PRIMARY KEY (user_id, client_message_id)
);
CREATE INDEX chat_client_messages_conversation ON chat_client_messages(conversation_id);
)sql");

namespace velmora::api::chat {

namespace {

using nlohmann::json;

// A missing column and text that does not parse both become null, so a damaged optional column
// does not by itself stop the answer from being replayed.
json parsed_or_null(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  json v = http::parse_limited(*text);
  return v.is_discarded() ? json(nullptr) : v;
}

// The join leaves out an id whose exchange is gone (its conversation deleted, its answer
// regenerated): that turn is no longer stored.
constexpr const char* kStoredTurn =
    "SELECT m.conversation_id, e.answer, e.sources, e.usage, e.rich_response FROM chat_client_messages m"
    " JOIN chat_exchanges e ON e.id = m.exchange_id JOIN chat_conversations c ON c.id = m.conversation_id"
    " WHERE m.user_id = ? AND m.client_message_id = ? AND c.user_id = m.user_id";

}  // namespace

bool valid_client_message_id(const std::string& id) {
  if (id.empty() || id.size() > kMaxClientMessageIdLength) return false;
  // The unsigned char matters: std::isalnum is undefined for negative values, which a plain char
  // can hold for bytes above 127.
  for (unsigned char c : id)
    if (!std::isalnum(c) && c != '-' && c != '_') return false;
  return true;
}

std::optional<json> stored_turn(store::Conn& conn, const std::string& user_id, const std::string& client_id) {
  auto row = conn.one(kStoredTurn, {user_id, client_id});
  if (!row) return std::nullopt;
  json sources = parsed_or_null(row->opt_text(2));
  json usage = parsed_or_null(row->opt_text(3));
  json rich = parsed_or_null(row->opt_text(4));
  // The interaction is lifted out of the rich response to the top level and also stays inside it;
  // without one the field is null.
  json interaction = rich.is_object() && rich.contains("interaction") ? rich["interaction"] : json(nullptr);
  return json{{"type", "complete"},
              {"conversationId", row->text(0)},
              {"conversation_id", row->text(0)},
              {"answer", row->text(1)},
              {"sources", sources.is_array() ? sources : json::array()},
              {"usage", usage},
              {"elapsedMs", usage.is_object() && usage.contains("elapsedMs") ? usage["elapsedMs"] : json(nullptr)},
              {"richResponse", rich},
              {"interaction", interaction},
              {"replayed", true}};
}

std::optional<json> stored_turn_of(App& app, const std::string& user_id, const std::string& client_id) {
  if (client_id.empty()) return std::nullopt;
  auto conn = app.db.lease();
  return stored_turn(*conn, user_id, client_id);
}

void send_stored_turn(httplib::Response& res, App& app, json done) {
  std::string reply;
  {
    // The inner block ends the lease before the reply is built, so no connection is held while the
    // client reads.
    auto conn = app.db.lease();
    reply = chat_setting(*conn, kReplySetting, "stream");
  }
  if (reply == "json") {
    // The type only names the event in a stream; the JSON form drops it and keeps the answer in
    // the same object.
    done.erase("type");
    http::send_json(res, done);
    return;
  }
  std::string answer = done["answer"].get<std::string>();
  // In the stream the text travels in a delta event ahead of the completion, so it is taken out
  // here to avoid sending it twice.
  done.erase("answer");
  res.set_header("Cache-Control", "no-cache");
  // The provider runs after this function has returned, so it captures copies and not references
  // to locals.
  res.set_chunked_content_provider("text/event-stream", [answer, done](std::size_t, httplib::DataSink& sink) {
    auto frame = [](const json& event) {
      // dump escapes line breaks inside strings, which keeps the data on one line as the event
      // format needs. The replace handler substitutes invalid UTF-8, where the default handler
      // would throw in the middle of the reply.
      return "event: " + event.value("type", std::string("message")) +
             "\ndata: " + event.dump(-1, ' ', false, json::error_handler_t::replace) + "\n\n";
    };
    // An empty answer gets no delta, only the completion. Both frames go out in a single write.
    std::string text = (answer.empty() ? std::string() : frame({{"type", "delta"}, {"content", answer}})) + frame(done);
    // Returning false tells httplib to give up on the response when the client is gone.
    if (!sink.is_writable() || !sink.write(text.data(), text.size())) return false;
    sink.done();
    return true;
  });
}

bool client_message_known(store::Conn& conn, const std::string& user_id, const std::string& client_id) {
  // A row whose exchange no longer exists counts as unknown here, which lets the same id be stored
  // again.
  return conn.one(kStoredTurn, {user_id, client_id}).has_value();
}

void remember_client_message(store::Conn& conn, const std::string& user_id, const std::string& client_id,
                             const std::string& conversation_id, std::int64_t exchange_id) {
  // A row left by a turn that is no longer stored gives way to the new one.
  conn.exec(
      "INSERT INTO chat_client_messages (user_id, client_message_id, conversation_id, exchange_id) VALUES (?, ?, ?, ?)"
      " ON CONFLICT (user_id, client_message_id) DO UPDATE SET conversation_id = excluded.conversation_id,"
      " exchange_id = excluded.exchange_id",
      {user_id, client_id, conversation_id, exchange_id});
}

}  // namespace velmora::api::chat
