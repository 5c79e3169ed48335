#pragma once
// HTTP forwarding: requests the page makes through the host, to the allow-listed hosts only.
// One worker thread drives all transfers with a curl multi handle; everything the page sees
// (heads, body pieces, errors) is handed back on the main thread through post_to_main.
// Bodies are pulled: the page asks for the next piece, and a transfer whose unread pieces
// pass a limit is paused until the page catches up.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "bridge/registry.hpp"
#include "services/url.hpp"

namespace velmora::services::http {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url;
  HeaderList headers;
  std::string body;
  bool has_body = false;
};

struct Head {
  int status = 0;
  std::string status_text;
  HeaderList headers;
  std::string url;  // after redirects
};

/// Statuses whose responses never have a body.
bool is_null_body_status(int status);

inline constexpr const char* kCancelled = "Request cancelled";

struct EngineOptions {
  std::vector<std::string> allow_list;
  bridge::PostToMain post_to_main;
  /// Trusted in addition to the system's authorities (local builds only).
  std::optional<std::filesystem::path> extra_trusted_certificate;
  std::size_t max_unread_bytes = 16 << 20;
  std::size_t max_piece_bytes = 1 << 20;
  int max_redirects = 20;
  long connect_timeout_ms = 30'000;
  /// A request nobody has asked about for this long is cancelled when the next one starts.
  std::chrono::milliseconds abandon_after{120'000};
};

class Engine {
 public:
  explicit Engine(EngineOptions options);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // All of these are called on the main thread, and call back on it.
  /// Checks the request (address, method, headers) and starts it; fails before any
  /// connection is opened when something is refused.
  Result<std::uint64_t> send(Request request);
  void head(std::uint64_t id, std::function<void(Result<Head>)> done);
  /// The next piece of the body; an empty optional at its end.
  void read(std::uint64_t id, std::function<void(Result<std::optional<std::string>>)> done);
  void cancel(std::uint64_t id);
  void cancel_body(std::uint64_t id);
  /// Requests the page has started and not yet finished reading (for tests and diagnostics).
  std::size_t open_requests() const;

 private:
  struct Core;
  std::shared_ptr<Core> core_;
};

}  // namespace velmora::services::http
