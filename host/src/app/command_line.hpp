#pragma once
// The host's few command-line switches.

#include <string>
#include <vector>

#include "base/result.hpp"

namespace velmora::app {

struct Options {
  bool dev = false;         // --dev: load the interface's development server instead of the embedded document
  bool automation = false;  // --automation: let WebKitWebDriver drive the window
  bool help = false;
  bool version = false;
};

/// Parses argv (without the program name). Unknown switches are an error, so a typo never
/// silently starts the wrong mode.
Result<Options> parse_options(const std::vector<std::string>& args);

std::string usage_text();

}  // namespace velmora::app
