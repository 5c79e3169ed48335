#pragma once
// POST /api/ai/chat: one turn with the analyst, answered as an event stream (or, when the admin
// switch says so, as one JSON document); and the paths of the stored conversations.
#include <httplib.h>

#include "app/app.hpp"

namespace velmora::api {

void mount_chat(httplib::Server& server, App& app);
void mount_chat_conversations(httplib::Server& server, App& app);

namespace chat {

/// Streams being written right now; a vanished client must bring this back down at once.
int active_streams();

/// Switches of the chat in backend_settings, set with `admin chat ...`.
inline constexpr const char* kReplySetting = "chat_reply";                    // "stream" | "json"
inline constexpr const char* kFreeAgentModeSetting = "chat_agent_mode_free";  // "on" | "off"
inline constexpr const char* kPieceDelaySetting = "chat_piece_delay_ms";      // pause between text pieces
inline constexpr int kDefaultPieceDelayMs = 12;
inline constexpr int kMaxPieceDelayMs = 1000;

}  // namespace chat
}  // namespace velmora::api
