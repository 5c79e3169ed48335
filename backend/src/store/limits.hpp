#pragma once
// How large one stored thing of each kind may be. The body limit (32 MB) bounds a request;
// these bound what one request may leave in the database.
#include <cstddef>

namespace velmora::store {

inline constexpr std::size_t kMaxSettingValueBytes = 1u << 20;    // JSON text of one setting's value
inline constexpr std::size_t kMaxDocumentBytes = 1u << 20;        // JSON text of one document's data
inline constexpr std::size_t kMaxChatMessageBytes = 100u * 1024;  // one chat message
inline constexpr std::size_t kMaxTurnFileBytes = 20u << 20;       // one file of a chat turn, decoded

}  // namespace velmora::store
