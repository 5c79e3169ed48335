/*
 * Runs httplib's request handling on connections this code accepts itself, one detached thread for
 * each. bind() opens the listening socket, run() accepts until stop() wakes it, and serve() takes
 * a connection through its handshake and its requests one after another. RequestReader hands over
 * the bytes of a request, which BufferedStream feeds to httplib while answers go straight to the
 * socket. Threads and shutdown meet in open_ and sockets_: stop() shuts the listed sockets down
 * and waits under mutex_ until the count is zero.
 */
#include "http/engine.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "http/request_reader.hpp"

namespace velmora::http {

namespace {

// Connections the kernel may queue before accept; the system's own limit can lower it.
constexpr int kBacklog = 1024;

/// The request bytes as httplib reads them, and the connection it answers on.
class BufferedStream : public httplib::Stream {
 public:
  // Keeps references and copies nothing, so the socket, the request bytes and the limits must
  // outlive the stream.
  BufferedStream(Socket& socket, const std::string& request, const ConnectionLimits& limits)
      : socket_(socket), request_(request), limits_(limits) {}
  bool is_readable() const override { return read_ < request_.size(); }
  bool is_writable() const override { return socket_.writable(deadline()); }
  // Copies from memory and does not wait on the network. With 4 bytes left, a read of 10 returns 4
  // and the next returns 0, the end of the input.
  ssize_t read(char* ptr, size_t size) override {
    size_t n = std::min(size, request_.size() - read_);
    std::copy_n(request_.data() + read_, n, ptr);
    read_ += n;
    return static_cast<ssize_t>(n);
  }
  // All or nothing: a partial write that runs into the deadline is reported as -1, not as a short
  // count.
  ssize_t write(const char* ptr, size_t size) override {
    return socket_.write_all(ptr, size, deadline()) ? static_cast<ssize_t>(size) : -1;
  }
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = socket_.peer_ip();
    port = socket_.peer_port();
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = socket_.local_ip();
    port = socket_.local_port();
  }
  socket_t socket() const override { return socket_.fd(); }

 private:
  // Computed anew for each call, so the timeout bounds a single write and not a long streamed
  // answer as a whole.
  Clock::time_point deadline() const { return Clock::now() + std::chrono::milliseconds(limits_.write_timeout_ms); }
  Socket& socket_;
  const std::string& request_;
  const ConnectionLimits& limits_;
  size_t read_ = 0;
};

/// httplib answers a client that accepts brotli with brotli at its best quality, which costs
/// milliseconds for every small JSON answer (more than making most answers takes, and the
/// requests of a client wait on each other for it); gzip saves nearly as much at a fraction of
/// the cost. So brotli is taken out of what the client accepts.
void without_brotli(httplib::Request& req) {
  auto trimmed = [](const std::string& s) {
    auto from = s.find_first_not_of(" \t");
    return from == std::string::npos ? std::string() : s.substr(from, s.find_last_not_of(" \t") - from + 1);
  };
  auto [first, last] = req.headers.equal_range("Accept-Encoding");
  for (auto it = first; it != last; ++it) {
    std::string kept;
    std::size_t at = 0;
    // "gzip, br;q=0.9, deflate" becomes "gzip, deflate": the part before the semicolon is
    // compared, so a weight does not hide the name. After the last coding, comma is the length of
    // the value, and at moves past it to end the loop.
    while (at <= it->second.size()) {
      auto comma = std::min(it->second.find(',', at), it->second.size());
      std::string coding = trimmed(it->second.substr(at, comma - at));
      at = comma + 1;
      if (coding.empty() || trimmed(coding.substr(0, coding.find(';'))) == "br") continue;
      kept += (kept.empty() ? "" : ", ") + coding;
    }
    // httplib looks for the letters "br" anywhere in the value.
    it->second = kept.find("br") == std::string::npos ? kept : "identity";
  }
}

// Phrases for answers written by refuse(); a status not listed gets the generic word, which HTTP
// clients do not interpret.
const char* reason(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 408:
      return "Request Timeout";
    case 411:
      return "Length Required";
    case 413:
      return "Payload Too Large";
    case 417:
      return "Expectation Failed";
    case 431:
      return "Request Header Fields Too Large";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Error";
  }
}

}  // namespace

// Takes over tls, which the destructor frees; null means plain HTTP. The SIGPIPE setting applies
// to the whole process.
Engine::Engine(SSL_CTX* tls, ConnectionLimits limits, std::size_t max_body) : tls_(tls), limits_(limits), max_body_(max_body) {
  ::signal(SIGPIPE, SIG_IGN);  // a client that leaves mid-answer must not end the process
  // Non-blocking, so the write in stop() cannot hang on the pipe.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot create the server's wake pipe");
  set_payload_max_length(max_body);
}

// Stopping comes first because connection threads use the TLS context and the descriptors released
// below.
Engine::~Engine() {
  stop();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  ::close(wake_[0]);
  ::close(wake_[1]);
  if (tls_) SSL_CTX_free(tls_);
}

// Returns the port actually bound, or -1 when no address of the host could be used. With port 0
// the system picks one, which is why it is read back from the socket.
int Engine::bind(const std::string& host, int port) {
  addrinfo hints{}, *found = nullptr;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return -1;
  int fd = -1;
  for (auto* a = found; a && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // A failed address is closed and fd reset to -1, which sends the loop on to the next one
    // found.
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, kBacklog) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(found);
  if (fd < 0) return -1;
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
  listen_fd_ = fd;
  // httplib's streamed answers stop when this reads as closed.
  svr_sock_ = fd;
  return ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                           : reinterpret_cast<sockaddr_in&>(bound).sin_port);
}

// Blocks until stop() is called; returns false at once if nothing is bound or the engine was
// already stopped.
bool Engine::run() {
  if (listen_fd_ < 0 || stopping_) return false;
  running_ = true;
  while (!stopping_) {
    // Waits without a timeout, so the wake pipe is what gets the loop out when no client arrives.
    pollfd p[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p[1].revents || stopping_) break;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      // Out of descriptors: let the backlog wait a moment rather than spin.
      if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    int yes = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);  // small answers must not wait for ACKs
    // Over the limit, a plain client is told 503. A TLS client gets no answer, because no
    // handshake has taken place to encrypt it.
    if (open_ >= limits_.max_connections) {
      Socket socket(fd, nullptr);
      if (!tls_) refuse(socket, 503, "The service is busy. Please try again.", "GET", "/", {});
      continue;
    }
    // Counted before the thread exists, so stop() cannot see zero while a connection is about to
    // start; a thread that fails to start takes its count back.
    ++open_;
    try {
      std::thread([this, fd] { serve(fd); }).detach();
    } catch (const std::system_error&) {
      --open_;
      ::close(fd);
    }
  }
  running_ = false;
  return true;
}

// The first call does the work and later ones return at once. It must not come from the thread
// inside run() or from a connection's thread, since it waits for both to finish.
void Engine::stop() {
  if (stopping_.exchange(true)) return;
  svr_sock_ = INVALID_SOCKET;
  char one = 1;
  (void)!::write(wake_[1], &one, 1);
  // The accept loop first, so no connection starts after the wait below.
  while (running_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::unique_lock lock(mutex_);
  // Wakes threads that are blocked on their sockets. The pointers are valid because serve()
  // removes its own under this mutex before the socket goes away; the wait then releases the mutex
  // so they can.
  for (auto* s : sockets_) s->shutdown();
  idle_.wait(lock, [this] { return open_ == 0; });
}

// The inner block destroys the socket before the count drops, so when stop() returns no connection
// still uses the TLS context.
void Engine::serve(int fd) {
  {
    Socket socket(fd, tls_);
    {
      std::lock_guard lock(mutex_);
      sockets_.insert(&socket);
    }
    // stopping_ is read after the socket is listed. Either stop() finds the socket and shuts it
    // down, or this test sees the flag; the reverse order would leave a gap between the two.
    if (!stopping_ && socket.handshake(Clock::now() + std::chrono::milliseconds(limits_.tls_handshake_timeout_ms))) {
      RequestReader reader(socket, limits_, max_body_);
      for (bool first = true; !stopping_; first = false) {
        auto r = reader.next(first);
        if (r.outcome == ReadRequest::Outcome::reject) {
          refuse(socket, r.status, r.message, r.method, r.path, r.headers);
          break;
        }
        if (r.outcome != ReadRequest::Outcome::request) break;
        BufferedStream stream(socket, r.bytes, limits_);
        bool closed = false;
        // Once stopping, the current request is still answered, but httplib is told to close the
        // connection afterwards.
        bool ok = process_request(stream, r.close || stopping_, closed, without_brotli);
        if (!ok || closed || r.close) break;
      }
    }
    std::lock_guard lock(mutex_);
    sockets_.erase(&socket);
  }
  // Counting down and notifying under the mutex keeps stop() from missing the signal between its
  // test and its sleep.
  std::lock_guard lock(mutex_);
  if (--open_ == 0) idle_.notify_all();
}

// Answers a request that does not go through httplib's handling, so the status line and headers
// are written by hand. The refusal_ callback, if set, can fill in the body and headers first.
void Engine::refuse(Socket& socket, int status, const std::string& message, const std::string& method, const std::string& path,
                    const std::vector<std::pair<std::string, std::string>>& headers) {
  httplib::Request req;
  req.method = method;
  req.path = path;
  for (const auto& [name, value] : headers) req.headers.emplace(name, value);
  httplib::Response res;
  res.status = status;
  if (refusal_) refusal_(req, res, message);
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
  // These two are left out because the lines below write their own, with the real body length and
  // a connection that closes.
  for (const auto& [name, value] : res.headers)
    if (name != "Content-Length" && name != "Connection") out += name + ": " + value + "\r\n";
  out += "Content-Length: " + std::to_string(res.body.size()) + "\r\nConnection: close\r\n\r\n" + res.body;
  // Closing a TCP socket with unread input can send a reset that discards the answer before the
  // client reads it, hence the lingering close after a complete write.
  if (socket.write_all(out.data(), out.size(), Clock::now() + std::chrono::milliseconds(limits_.write_timeout_ms)))
    socket.linger_close(std::chrono::milliseconds(500));
}

}  // namespace velmora::http
