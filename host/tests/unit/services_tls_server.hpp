/*
 * Runs a TLS server on a loopback port chosen by the system and passes each parsed request to one
 * handler function. An acceptor thread gives every connection its own thread, which does the
 * handshake and then alternates between reading a request and calling the handler until a read or
 * write fails, the client asks to close, or the idle limit passes. The handler answers through a
 * writer that is valid only during that call. The list of open descriptors is shared under a
 * mutex, so that stopping can wake blocked connection threads before joining them.
 */
#pragma once
// A small HTTPS/1.1 server on loopback for the forwarding tests: OpenSSL directly, one thread
// per connection, keep-alive, handlers that write raw responses (so a test can hold a head
// back, stream pieces, or send any status).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmora::testing {

struct HttpRequest {
  std::string method, target, path, query;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  // The name must be given in lower case, because the keys are stored that way. A missing header
  // and an empty one both give an empty string.
  std::string header(const std::string& lname) const {
    auto it = headers.find(lname);
    return it == headers.end() ? "" : it->second;
  }
};

// Borrows the SSL object and never frees it; serve() owns it. Responses are not tracked, so a
// handler using raw() must send complete framing itself or a kept-alive client cannot tell where
// the response ends.
class HttpWriter {
 public:
  explicit HttpWriter(SSL* ssl) : ssl_(ssl) {}
  bool raw(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      int n = SSL_write(ssl_, bytes.data() + done, static_cast<int>(bytes.size() - done));
      // Failure is sticky: ok_ is never set back to true, so later calls also return false and
      // serve() drops the connection after the handler returns.
      if (n <= 0) return ok_ = false;
      done += static_cast<std::size_t>(n);
    }
    return ok_;
  }
  bool respond(int status, const std::string& reason, const std::string& body,
               const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    for (const auto& [n, v] : headers) out += n + ": " + v + "\r\n";
    // These statuses carry no body in HTTP, so the length header and any body passed in are both
    // left out. A 200 with body "hi" gets "Content-Length: 2", then the blank line and the two
    // bytes.
    bool bodyless = status == 204 || status == 304 || (status >= 100 && status < 200);
    if (!bodyless) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += "\r\n";
    if (!bodyless) out += body;
    return raw(out);
  }
  bool begin_chunked(const std::string& type) {
    return raw("HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nTransfer-Encoding: chunked\r\n\r\n");
  }
  // The size line is in hexadecimal: 26 bytes of data are announced as "1a". Empty data would
  // write the same bytes as end_chunks() and so end the body early.
  bool chunk(const std::string& data) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return raw(size + data + "\r\n");
  }
  bool end_chunks() { return raw("0\r\n\r\n"); }
  bool ok() const { return ok_; }

 private:
  SSL* ssl_;
  bool ok_ = true;
};

class TlsServer {
 public:
  using Handler = std::function<void(const HttpRequest&, HttpWriter&)>;

  // OpenSSL takes its own references to the certificate and key, so the caller still frees its
  // own. The handler runs on connection threads, possibly several at once, and must guard any
  // state it shares.
  TlsServer(X509* cert, EVP_PKEY* key, Handler handler) : handler_(std::move(handler)) {
    std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the test run
    ctx_ = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx_, cert);
    SSL_CTX_use_PrivateKey(ctx_, key);
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listen_fd_, 128);
    // The address was bound with port 0, so the real port is known only by asking the socket.
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // Started last, because the thread uses the context and the listening socket at once.
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~TlsServer() { stop(); }

  int port() const { return port_; }
  int requests() const { return requests_.load(); }
  int connections() const { return connections_made_.load(); }
  /// Like the local backend: a kept-alive connection with no next request within this long is
  /// closed, without a TLS close_notify (0: kept open).
  void close_idle_after(std::chrono::milliseconds idle) { idle_ms_ = static_cast<int>(idle.count()); }

  // The order matters. Joining the acceptor first means no connection is added afterwards;
  // shutting the sockets down then wakes threads blocked in a read or poll, and the context is
  // freed once nothing uses it. The joins happen outside the lock because serve() takes it to
  // finish. Calling this from a handler would make a thread join itself.
  void stop() {
    if (stopped_.exchange(true)) return;
    acceptor_.join();
    ::close(listen_fd_);
    {
      std::lock_guard lock(mutex_);
      for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : connections_) t.join();
    SSL_CTX_free(ctx_);
  }

 private:
  void accept_loop() {
    while (!stopped_) {
      pollfd p{listen_fd_, POLLIN, 0};
      // The timeout lets the loop look at stopped_ about every 50 ms even when nobody connects.
      if (::poll(&p, 1, 50) <= 0) continue;
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      ++connections_made_;
      // The descriptor is listed before its thread starts, so serve() always finds it to erase.
      std::lock_guard lock(mutex_);
      open_fds_.push_back(fd);
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  }

  // The buffer belongs to the connection, not the request: bytes read past the end of one request
  // stay in it for the next call. Returns false when the peer closes or a read fails before the
  // request is complete.
  static bool read_request(SSL* ssl, std::string& buffer, HttpRequest& req) {
    std::size_t end;
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      char tmp[4096];
      int n = SSL_read(ssl, tmp, sizeof tmp);
      if (n <= 0) return false;
      buffer.append(tmp, static_cast<std::size_t>(n));
    }
    std::string head = buffer.substr(0, end);
    buffer.erase(0, end + 4);
    auto line_end = head.find("\r\n");
    std::string first = head.substr(0, line_end);
    // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from
    // 4, giving path "/a" and query "x=1".
    auto sp1 = first.find(' '), sp2 = first.rfind(' ');
    req.method = first.substr(0, sp1);
    req.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    auto q = req.target.find('?');
    req.path = req.target.substr(0, q);
    req.query = q == std::string::npos ? "" : req.target.substr(q + 1);
    std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
      auto next = head.find("\r\n", pos);
      std::string line = head.substr(pos, next == std::string::npos ? std::string::npos : next - pos);
      auto colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        // A repeated header keeps only its last value.
        req.headers[name] = value;
      }
      if (next == std::string::npos) break;
      pos = next + 2;
    }
    std::size_t length = req.headers.count("content-length") ? std::stoul(req.headers["content-length"]) : 0;
    // Part or all of the body may have arrived with the head, so only the missing bytes are read.
    while (buffer.size() < length) {
      char tmp[4096];
      int n = SSL_read(ssl, tmp, sizeof tmp);
      if (n <= 0) return false;
      buffer.append(tmp, static_cast<std::size_t>(n));
    }
    req.body = buffer.substr(0, length);
    buffer.erase(0, length);
    return true;
  }

  void serve(int fd) {
    SSL* ssl = SSL_new(ctx_);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      std::string buffer;
      for (bool first = true;; first = false) {
        HttpRequest req;
        // The idle limit applies only between requests. Poll sees the socket alone, so bytes
        // already buffered here or decrypted inside OpenSSL must be ruled out first, or a waiting
        // request could be mistaken for silence.
        if (!first && idle_ms_ > 0 && buffer.empty() && SSL_pending(ssl) == 0) {
          pollfd p{fd, POLLIN, 0};
          if (::poll(&p, 1, idle_ms_) <= 0) {
            SSL_free(ssl);  // no close_notify: the client only sees the connection end
            std::lock_guard lock(mutex_);
            ::close(fd);
            std::erase(open_fds_, fd);
            return;
          }
        }
        if (!read_request(ssl, buffer, req)) break;
        // Counted once fully read and before the handler runs, so a handler already sees its own
        // request in the total.
        ++requests_;
        HttpWriter writer(ssl);
        handler_(req, writer);
        if (!writer.ok() || req.header("connection") == "close") break;
      }
    }
    SSL_shutdown(ssl);
    SSL_free(ssl);
    // Closing and erasing under one lock keeps stop() from shutting down a descriptor number that
    // the system has already reused.
    std::lock_guard lock(mutex_);
    ::close(fd);
    std::erase(open_fds_, fd);
  }

  Handler handler_;
  SSL_CTX* ctx_ = nullptr;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopped_{false};
  std::atomic<int> requests_{0};
  std::atomic<int> connections_made_{0};
  std::atomic<int> idle_ms_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> open_fds_;
  std::vector<std::thread> connections_;
};

}  // namespace velmora::testing
