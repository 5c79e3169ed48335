#pragma once
// The connection side of the server under httplib's routing: our own listener (a real
// backlog), one thread per connection with no fixed pool (an idle or slow client holds only
// its own thread, never a worker another client waits for), and every request read whole by
// RequestReader before httplib routes it. Route groups still see a plain httplib::Server.
#include <httplib.h>
#include <openssl/ssl.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>

#include "http/limits.hpp"
#include "http/socket.hpp"

namespace velmora::http {

class Engine : public httplib::Server {
 public:
  /// tls: a server context (taken over), or null for plain HTTP.
  Engine(SSL_CTX* tls, ConnectionLimits limits, std::size_t max_body);
  ~Engine() override;

  /// Fills in the answer to a request refused before routing (status and message are set).
  using Refusal = std::function<void(const httplib::Request&, httplib::Response&, const std::string& message)>;
  void set_refusal(Refusal refusal) { refusal_ = std::move(refusal); }

  /// Binds and listens (port 0: a free one); the port, or -1.
  int bind(const std::string& host, int port);
  /// Accepts until stop(); false when it could not run.
  bool run();
  void stop();
  bool running() const { return running_; }
  /// Connections open now (a figure for tests and the benchmark).
  int open_connections() const { return open_; }

 private:
  void serve(int fd);
  void refuse(Socket& socket, int status, const std::string& message, const std::string& method, const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& headers);

  SSL_CTX* tls_;
  ConnectionLimits limits_;
  std::size_t max_body_;
  Refusal refusal_;
  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};  // stop() writes here to end the accept loop
  std::atomic<bool> running_{false}, stopping_{false};
  std::atomic<int> open_{0};
  std::mutex mutex_;
  std::condition_variable idle_;
  std::set<Socket*> sockets_;
};

}  // namespace velmora::http
