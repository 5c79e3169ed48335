/*
 * Dispatches admin command lines to handlers that register themselves by name. Global options are
 * read first, then the command is looked up, and only then is the app opened and the handler run.
 * Exit status 2 means wrong usage and 1 a failure; otherwise the handler's own value is returned.
 */
#include "admin/admin.hpp"

#include <algorithm>
#include <map>
#include <ostream>

namespace velmora::admin {

namespace {

struct Entry {
  std::string usage;
  Command run;
};

std::map<std::string, Entry>& registry() {
  // Built on first use, because commands register during static initialisation, whose order across
  // source files is not fixed.
  static std::map<std::string, Entry> commands;
  return commands;
}

void print_help(std::ostream& out) {
  out << "usage: velmora-backend admin --data DIR <command> [args...]\ncommands:\n";
  for (const auto& [name, entry] : registry()) out << "  " << entry.usage << "\n";
}

}  // namespace

const std::string& Context::arg(std::size_t i, const char* what) const {
  if (i >= args.size()) throw UsageError(std::string("missing ") + what);
  return args[i];
}

bool register_command(std::string name, std::string usage, Command run) {
  // Registering a name again replaces the earlier entry.
  registry()[std::move(name)] = {std::move(usage), std::move(run)};
  return true;
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  Config config;
  config.log_requests = false;
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Options count only before the command word; once rest has an entry, everything later belongs
    // to the command, even another "--data".
    if (args[i] == "--data" && i + 1 < args.size() && rest.empty()) config.data_dir = args[++i];
    else if (args[i] == "--deployment" && i + 1 < args.size() && rest.empty()) apply_deployment_file(config, args[++i]);
    else rest.push_back(args[i]);
  }
  if (rest.empty() || rest[0] == "help" || rest[0] == "--help") {
    print_help(rest.empty() ? err : out);
    return rest.empty() ? 2 : 0;
  }
  if (config.data_dir.empty()) {
    err << "admin: --data DIR is required\n";
    return 2;
  }
  auto it = registry().find(rest[0]);
  if (it == registry().end()) {
    err << "admin: unknown command " << rest[0] << "\n";
    print_help(err);
    return 2;
  }
  try {
    auto app = open_app(config);
    Context ctx{*app, std::vector<std::string>(rest.begin() + 1, rest.end()), out};
    return it->second.run(ctx);
  } catch (const UsageError& e) {
    err << "admin " << rest[0] << ": " << e.what() << "\nusage: " << it->second.usage << "\n";
    return 2;
  } catch (const std::exception& e) {
    err << "admin " << rest[0] << ": " << e.what() << "\n";
    return 1;
  }
}

}  // namespace velmora::admin
