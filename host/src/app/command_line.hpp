#pragma once
// The host's few command-line switches.

#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmora::app {

struct Options {
  bool dev = false;         // --dev: load the interface's development server instead of the embedded document
  bool automation = false;  // --automation: let WebKitWebDriver drive the window
  bool help = false;
  bool version = false;
  // The one optional argument that is not a switch: a velmora:// address to open the window at
  // (a desktop entry passes the clicked link as %u). Checked later, by start_route().
  std::optional<std::string> start_address;
};

/// Parses argv (without the program name). Unknown switches are an error, so a typo never
/// silently starts the wrong mode.
Result<Options> parse_options(const std::vector<std::string>& args);

std::string usage_text();

}  // namespace velmora::app
