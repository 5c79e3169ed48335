#pragma once
// `velmora-backend admin --data DIR <command> [args...]`. A command registers itself from its
// own file:
//
//   VELMORA_ADMIN_COMMAND("seed-demo", "seed-demo EMAIL", [](admin::Context& ctx) { ...; return 0; });
//
// It runs against the same database as a running server (WAL, busy timeout), so tests can flip
// plans, usage and faults while the server answers.
#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app.hpp"

namespace velmora::admin {

struct Context {
  App& app;
  std::vector<std::string> args;  // after the command name
  std::ostream& out;
  /// args[i], or a UsageError naming what is missing.
  const std::string& arg(std::size_t i, const char* what) const;
};

/// Thrown for wrong arguments; the dispatcher prints the command's usage line and exits with 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using Command = std::function<int(Context&)>;

bool register_command(std::string name, std::string usage, Command run);

/// Entry point for argv after "admin". Returns the process exit status.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace velmora::admin

#define VELMORA_ADMIN_CAT2(a, b) a##b
#define VELMORA_ADMIN_CAT(a, b) VELMORA_ADMIN_CAT2(a, b)
#define VELMORA_ADMIN_COMMAND(name, usage, ...)                           \
  static const bool VELMORA_ADMIN_CAT(velmora_admin_command_, __LINE__) = \
      ::velmora::admin::register_command(name, usage, __VA_ARGS__)
