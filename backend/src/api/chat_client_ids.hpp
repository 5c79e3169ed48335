#pragma once
// Turns the client names with its own id (a message queued while the service was away). The
// client may send such a turn again when it cannot tell whether the first attempt arrived; the
// id makes that harmless: a turn is stored once per user and id, and a second send of it is
// answered with what was stored.
#include <httplib.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/app.hpp"
#include "store/db.hpp"

namespace velmora::api::chat {

/// The longest client id accepted; longer ones, and ids with other than [A-Za-z0-9_-], are refused.
constexpr std::size_t kMaxClientMessageIdLength = 64;

bool valid_client_message_id(const std::string& id);

/// The completion of the user's stored turn with that client id, in the form of the stream's
/// "complete" event plus its `answer`; nullopt when no such turn is stored.
std::optional<nlohmann::json> stored_turn(store::Conn& conn, const std::string& user_id, const std::string& client_id);

/// The same, on a connection of its own; nullopt for an empty id.
std::optional<nlohmann::json> stored_turn_of(App& app, const std::string& user_id, const std::string& client_id);

/// Answers a send of a stored turn with that turn, in the reply form a new turn would have.
void send_stored_turn(httplib::Response& res, App& app, nlohmann::json done);

/// Inside the transaction that stores an exchange: whether a turn with that id is stored already.
bool client_message_known(store::Conn& conn, const std::string& user_id, const std::string& client_id);
/// Inside the same transaction, after the exchange was inserted: ties the id to it.
void remember_client_message(store::Conn& conn, const std::string& user_id, const std::string& client_id,
                             const std::string& conversation_id, std::int64_t exchange_id);

}  // namespace velmora::api::chat
