#pragma once
#include <string>

namespace velmora::bridge {

/// The page side of the bridge, installed at document start in the app's main frame:
/// window.__VELMORA_INTERNALS__.invoke(op, args) -> Promise of the host's answer, and, when
/// asked for, the same object as window.__VELMORA__. `token` (hex) identifies the bridge's
/// messages to the host; it stays in a closure, out of reach of other frames.
std::string bridge_script(bool public_api, const std::string& token);

}  // namespace velmora::bridge
