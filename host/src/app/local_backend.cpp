/*
 * Finds, starts, watches and stops the local backend process. start_or_reuse() makes the decisions
 * and reaches the system only through the functions in BackendSteps, while process_steps()
 * supplies the real ones, built on libcurl, posix_spawn and waitpid. A first probe decides between
 * reusing, refusing and starting; after a start, probes repeat until the backend answers, exits or
 * runs out of time. A result with started set hands the caller a child process that it must later
 * pass to stop().
 */
#include "app/local_backend.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "services/curl_ptr.hpp"

extern char** environ;

namespace velmora::app {

// "localhost:8443" gives 8443; "localhost", "localhost:0443" and "localhost:80a" give nullopt,
// which makes LocalBackendKeeper do nothing.
std::optional<int> local_backend_port(std::string_view api_host) {
  constexpr std::string_view prefix = "localhost:";
  if (!api_host.starts_with(prefix)) return std::nullopt;
  auto digits = api_host.substr(prefix.size());
  // Five digits reach 99999 at most, so the sum below cannot overflow before the range check.
  if (digits.empty() || digits.size() > 5 || digits[0] == '0') return std::nullopt;
  int port = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

PortState probe_port(int port, const std::filesystem::path& certificate) {
  services::CurlEasyPtr easy(curl_easy_init());
  if (!easy) return PortState::other;
  const std::string url = "https://localhost:" + std::to_string(port) + "/v1/health";
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  // Probes run on a worker thread, where libcurl must not use signals for its timeouts.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, 1000L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, 3000L);
  // Our backend is the one holding the private key of the certificate in its data folder.
  curl_easy_setopt(e, CURLOPT_CAINFO, certificate.c_str());
  // Clears the default CA directory, so that system authorities there cannot vouch for the server.
  curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
  const CURLcode result = curl_easy_perform(e);
  // Only a failed connection counts as free. A timeout or a certificate that does not verify gives
  // other, which makes start_or_reuse() give up.
  if (result == CURLE_COULDNT_CONNECT) return PortState::free;
  if (result != CURLE_OK) return PortState::other;
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  return status > 0 ? PortState::backend : PortState::other;
}

Result<BackendRun> start_or_reuse(const BackendSteps& steps, int port, std::chrono::milliseconds timeout) {
  const std::string where = "port " + std::to_string(port);
  switch (steps.probe()) {
    case PortState::backend:
      // started is false, so the caller leaves this backend running when it quits.
      return BackendRun{false, 0};
    case PortState::other:
      return Error{ErrorCode::unavailable, where + " is taken by something that is not the local Velmora backend"};
    case PortState::free:
      break;
  }
  auto started = steps.start();
  if (!started) return started.error();
  const int pid = started.value();
  constexpr std::chrono::milliseconds step{100};
  // Only the sleeps are counted: a 15 s timeout allows 150 rounds of 100 ms, plus the time the
  // probes take.
  for (std::chrono::milliseconds waited{0}; waited < timeout; waited += step) {
    // Checked before the probe, so an early exit is reported at once. The real alive() has then
    // already reaped the child, so no stop() is needed.
    if (!steps.alive(pid)) return Error{ErrorCode::unavailable, "the local backend exited before it answered on " + where};
    switch (steps.probe()) {
      case PortState::backend:
        return BackendRun{true, pid};
      case PortState::other:
        // An error carries no pid, so the child must be stopped here, as after the timeout below.
        steps.stop(pid);
        return Error{ErrorCode::unavailable, where + " is taken by something that is not the local Velmora backend"};
      case PortState::free:
        break;
    }
    steps.sleep(step);
  }
  steps.stop(pid);
  return Error{ErrorCode::unavailable, "the local backend did not answer on " + where + " within " +
                                           std::to_string(timeout.count() / 1000) + " s; it was stopped"};
}

std::optional<std::filesystem::path> find_backend_program() {
  std::error_code ec;
  // Taken without a check; a wrong path shows up as an error from start().
  if (const char* given = std::getenv("VELMORA_BACKEND_BIN"); given != nullptr && *given != '\0') return given;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    auto sibling = self.parent_path() / "velmora-backend";
    if (::access(sibling.c_str(), X_OK) == 0) return sibling;
  }
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/bin:/bin";
  // Walks PATH from left to right and skips empty entries: "/a::/b" tries /a, then /b.
  while (!rest.empty()) {
    auto colon = rest.find(':');
    auto dir = rest.substr(0, colon);
    if (!dir.empty()) {
      auto candidate = std::filesystem::path(dir) / "velmora-backend";
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

// The functions capture copies, since they outlive this call's arguments.
BackendSteps process_steps(const std::filesystem::path& program, const std::filesystem::path& data_dir, int port) {
  BackendSteps steps;
  const auto certificate = data_dir / "server.crt";
  steps.probe = [port, certificate] { return probe_port(port, certificate); };
  steps.start = [program, data_dir, port]() -> Result<int> {
    std::error_code ec;
    std::filesystem::create_directories(data_dir, ec);
    if (ec) return Error{ErrorCode::io, "cannot create " + data_dir.string() + ": " + ec.message()};
    const auto log = data_dir / "backend.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    const std::string port_text = std::to_string(port);
    // --parent: it stops by itself if this window is killed before it can stop it.
    std::vector<std::string> argv_text{program.string(), "--data",  data_dir.string(), "--port",
                                       port_text,        "--quiet", "--parent",        std::to_string(::getpid())};
    std::vector<char*> argv;
    // These pointers lead into argv_text, which must not change or go away before the spawn.
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn returns the error number itself rather than setting errno.
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) return Error{ErrorCode::unavailable, "cannot start " + program.string() + ": " + std::strerror(failed)};
    return static_cast<int>(pid);
  };
  steps.alive = [](int pid) {
    int status = 0;
    // Zero means the child still runs. An exited child is reaped by this call, and a process that
    // is not our child gives -1; both count as not alive.
    return ::waitpid(pid, &status, WNOHANG) == 0;
  };
  // Allows 50 waits of 100 ms, about 5 s, before SIGKILL, and waits for the child so that no
  // zombie stays. Pass only a pid from start(): 0, as in a reused BackendRun, would signal this
  // process's own group.
  steps.stop = [](int pid) {
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) != 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  };
  steps.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); };
  return steps;
}

}  // namespace velmora::app
