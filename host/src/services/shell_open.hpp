#pragma once
// shell.open: hands an address to the system's default handler (browser, mail program,
// dialler). Which addresses are accepted is decided here, portably; the opening itself is
// platform code (gtk.shell_open.cpp).

#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "services/services.hpp"

namespace velmora::services {

/// The service's built-in rule: "^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+".
bool shell_open_allowed(std::string_view address);

/// Opens an address with the system's handler and reports the outcome on the main thread.
using Opener = std::function<void(const std::string& address, std::function<void(Result<Unit>)> done)>;

void register_shell_open_with(bridge::Registry& registry, Opener opener);

/// The address as it may appear in the log: without query or fragment, and short.
std::string address_for_log(std::string_view address);

}  // namespace velmora::services
