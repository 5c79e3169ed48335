/*
 * Turns the argument list into an Options value in one pass, stopping at the first argument it
 * cannot place, and holds the help text that run() prints for --help and after such an error.
 */
#include "app/command_line.hpp"

namespace velmora::app {

Result<Options> parse_options(const std::vector<std::string>& args) {
  Options options;
  // Switches may come in any order and repeat without effect. The first argument without a leading
  // dash is stored unchecked as the start address, even an empty one; a second is an error.
  for (const auto& arg : args) {
    if (arg == "--dev") options.dev = true;
    else if (arg == "--automation") options.automation = true;
    else if (arg == "--help" || arg == "-h") options.help = true;
    else if (arg == "--version") options.version = true;
    else if (!arg.starts_with("-") && !options.start_address) options.start_address = arg;
    else if (!arg.starts_with("-")) return Error{ErrorCode::usage, "only one start address is taken (see velmora-agent --help)"};
    else return Error{ErrorCode::usage, "unknown option '" + arg + "' (see velmora-agent --help)"};
  }
  return options;
}

std::string usage_text() {
  return "usage: velmora-agent [--dev] [--automation] [--help] [--version] [velmora://localhost/#/ROUTE]\n"
         "  --dev         load the interface from its development server (http://localhost:5173/)\n"
         "  --automation  allow WebKitWebDriver to drive the window (tests)\n"
         "  --help        show this help and exit\n"
         "  --version     show the version and exit\n"
         "  ADDRESS       open the window at this route of the app (a velmora:// link)\n";
}

}  // namespace velmora::app
