#pragma once
// Stored conversations and their exchanges (one question and its answer each). Every lookup
// takes the caller's user id: a conversation is only ever seen by the user who started it.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "store/db.hpp"

namespace velmora::api::chat {

using nlohmann::json;

struct Conversation {
  std::string id;
  std::string user_id;
  std::string organisation_id;
  std::string name;
  std::string source;
  std::string created_at;  // ISO 8601 UTC with milliseconds
  std::string updated_at;
};

struct Exchange {
  std::string query;
  std::string answer;
  json sources = json::array();
  json usage;
  json rich_response;
  std::string mode;
  std::string client_message_id;  // the client's own id for the turn; empty when it gave none
};

/// The user's conversation with that id; nullopt for a missing one and for anyone else's.
std::optional<Conversation> own_conversation(store::Conn& conn, const std::string& user_id, const std::string& id);

/// Stores the exchange, creating the conversation first when it is new, and moves its
/// updated_at to now. With `replace_latest` the new exchange takes the place of the
/// conversation's latest one when that asked the same question (a regenerated answer).
/// Runs in one transaction. Returns false, and stores nothing, when the exchange carries a
/// client id the user's stored turns have already.
bool record_exchange(store::Conn& conn, Conversation conversation, bool is_new, const Exchange& exchange,
                     bool replace_latest = false);

struct ListFilter {
  std::vector<std::string> sources;  // empty: every source
  bool newest_first = true;
  int limit = 500;
};
std::vector<Conversation> list_conversations(store::Conn& conn, const std::string& user_id, const ListFilter& filter);

/// The exchanges of a conversation, oldest first, in the form the client reads.
json exchanges_json(store::Conn& conn, const std::string& conversation_id);

bool delete_conversation(store::Conn& conn, const std::string& user_id, const std::string& id);
bool rename_conversation(store::Conn& conn, const std::string& user_id, const std::string& id, const std::string& name);

/// The API form of a conversation: snake and camel case times both, so either reader finds them.
json conversation_json(const Conversation& c);
/// The document form the conversation store path answers with.
json conversation_document(const Conversation& c, const Config& config);

/// "a, b ,," -> {"a", "b"}; "all", "*" and "" -> {}.
std::vector<std::string> source_filter(const std::string& text);

/// The name of a new conversation: the question's first line, cut at a word near 60 characters.
std::string conversation_name(const std::string& question);

/// A switch of the chat kept in backend_settings (the admin command sets them).
std::string chat_setting(store::Conn& conn, const std::string& key, const std::string& fallback);
void set_chat_setting(store::Conn& conn, const std::string& key, const std::string& value);

}  // namespace velmora::api::chat
