#pragma once
// The optional start address (a velmora:// link opened from a mail program or a browser):
// the window opens at its fragment, the route. Only the fragment comes from outside; the
// document, scheme and host the window loads stay the app's own.

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmora::app {

/// Longest start address taken; a recovery link is far shorter.
inline constexpr std::size_t kMaxStartAddress = 2048;

/// The route (the fragment with its '#', or empty when there is none) of a start address of
/// the app's own document: `velmora://localhost/`, `velmora://localhost/<document>`, then an
/// optional `#/...`. Anything else is refused; the error never repeats the address, which may
/// carry a secret.
Result<std::string> start_route(std::string_view address, std::string_view document);

}  // namespace velmora::app
