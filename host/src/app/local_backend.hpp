#pragma once
// Local builds: the window makes sure the local backend runs. When nothing answers on the
// configured port it starts the installed velmora-backend for this user, waits until it
// answers, and stops it again on quit; a backend that was already there is used and left alone.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace velmora::app {

/// The port of a local API host ("localhost:8451"); nothing for any other host.
std::optional<int> local_backend_port(std::string_view api_host);

enum class PortState {
  free,     // nothing listens
  backend,  // the Velmora backend answers, with the certificate of its data folder
  other,    // something else listens there
};

/// What is on `port` of this machine: a TLS connection checked against the backend's certificate.
PortState probe_port(int port, const std::filesystem::path& certificate);

/// The steps of the start-or-reuse rule, apart so the rule can be tested on its own.
struct BackendSteps {
  std::function<PortState()> probe;
  std::function<Result<int>()> start;  // the child's process id
  std::function<bool(int pid)> alive;
  std::function<void(int pid)> stop;
  std::function<void(std::chrono::milliseconds)> sleep;
};

struct BackendRun {
  bool started = false;  // false: it was running before, and stays
  int pid = 0;
};

/// Uses a backend that answers; starts one on a free port and waits up to `timeout` for it to
/// answer. Fails with a clear message when the port is taken by something else, when the
/// program exits or never answers (it is stopped then).
Result<BackendRun> start_or_reuse(const BackendSteps& steps, int port, std::chrono::milliseconds timeout);

/// The program to start: VELMORA_BACKEND_BIN, else velmora-backend beside this program, else
/// on PATH.
std::optional<std::filesystem::path> find_backend_program();

/// The real steps: velmora-backend --data DIR --port N, its output appended to DIR/backend.log.
BackendSteps process_steps(const std::filesystem::path& program, const std::filesystem::path& data_dir, int port);

}  // namespace velmora::app
