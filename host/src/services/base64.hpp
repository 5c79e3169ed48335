#pragma once
// Standard base64 (RFC 4648, with padding): bodies cross the bridge as base64 text.

#include <optional>
#include <string>
#include <string_view>

namespace velmora::services {

std::string base64_encode(std::string_view bytes);
/// Returns nothing for malformed input. Whitespace is not accepted.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace velmora::services
