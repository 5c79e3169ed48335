#include "app/command_line.hpp"

namespace velmora::app {

Result<Options> parse_options(const std::vector<std::string>& args) {
  Options options;
  for (const auto& arg : args) {
    if (arg == "--dev") options.dev = true;
    else if (arg == "--automation") options.automation = true;
    else if (arg == "--help" || arg == "-h") options.help = true;
    else if (arg == "--version") options.version = true;
    else return Error{ErrorCode::usage, "unknown option '" + arg + "'"};
  }
  return options;
}

std::string usage_text() {
  return "usage: velmora-agent [--dev] [--automation]\n"
         "  --dev         load the interface from its development server (http://localhost:5173/)\n"
         "  --automation  allow WebKitWebDriver to drive the window (tests)\n";
}

}  // namespace velmora::app
