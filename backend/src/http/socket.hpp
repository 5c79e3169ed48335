#pragma once
// One accepted connection, plain or TLS, on a non-blocking socket: every read and write waits
// only until a deadline, so a client that stalls or trickles never holds anything past it.
#include <openssl/ssl.h>
#include <sys/types.h>

#include <chrono>
#include <string>

namespace velmora::http {

using Clock = std::chrono::steady_clock;

class Socket {
 public:
  /// Takes over fd (closed in the destructor). A TLS context makes it a TLS connection.
  Socket(int fd, SSL_CTX* tls);
  ~Socket();
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  /// The TLS handshake (nothing to do for plain sockets); false when it failed or ran late.
  bool handshake(Clock::time_point deadline);
  /// Some bytes into buf: the count, 0 when the peer closed, -1 on error, -2 at the deadline.
  ssize_t read_some(char* buf, std::size_t size, Clock::time_point deadline);
  /// Every byte, or false on error or when the deadline passes.
  bool write_all(const char* data, std::size_t size, Clock::time_point deadline);
  /// Whether a write could go out before the deadline.
  bool writable(Clock::time_point deadline) const;
  /// Stops further traffic; safe from another thread (wakes a read or write that waits).
  void shutdown();
  /// Half-closes, then reads and drops what the peer still sends for a moment, so an answer
  /// written before its request was read whole reaches the peer instead of a reset.
  void linger_close(std::chrono::milliseconds linger);

  int fd() const { return fd_; }
  const std::string& peer_ip() const { return peer_ip_; }
  int peer_port() const { return peer_port_; }
  const std::string& local_ip() const { return local_ip_; }
  int local_port() const { return local_port_; }

 private:
  int fd_;
  SSL* ssl_ = nullptr;
  std::string peer_ip_, local_ip_;  // read once: every request of the connection asks
  int peer_port_ = 0, local_port_ = 0;
};

/// A TLS server context for the certificate and key files; throws std::runtime_error.
SSL_CTX* make_tls_context(const std::string& certificate_file, const std::string& key_file);

}  // namespace velmora::http
