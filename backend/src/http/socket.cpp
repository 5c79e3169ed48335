/*
 * Moves bytes over one non-blocking descriptor, with or without TLS, and bounds the waiting by a
 * deadline the caller passes in. The handshake, the reads and the writes try the operation first
 * and go to wait_for only when the kernel or OpenSSL says it would block, then try again. For a
 * TLS connection the handshake comes before any read or write, and linger_close comes last, since
 * it ends the sending side. The context from make_tls_context is set up for the partial writes
 * that write_all expects.
 */
#include "http/socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace velmora::http {

namespace {

/// Waits for events until the deadline: >0 ready, 0 timed out, <0 error or hang-up only.
int wait_for(int fd, short events, Clock::time_point deadline) {
  // The time left is worked out again on each pass, so a signal or an early return from poll never
  // stretches the deadline. With less than a millisecond left the answer is 0, even if the
  // descriptor is ready.
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    pollfd p{fd, events, 0};
    // One poll lasts at most 60 seconds, which keeps the value within an int; a deadline 150
    // seconds away takes three polls.
    int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000 * 60)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) continue;
    // Readiness wins over a hang-up reported with it, so data that arrived before the peer left
    // can still be read.
    if (p.revents & events) return 1;
    return -1;  // POLLERR, POLLHUP or POLLNVAL without the event asked for
  }
}

void address_of(const sockaddr_storage& a, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
    ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (a.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
    ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

}  // namespace

Socket::Socket(int fd, SSL_CTX* tls) : fd_(fd) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) address_of(a, peer_ip_, peer_port_);
  // getpeername overwrote len with the size it filled in, so it is set back before the next call.
  len = sizeof a;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0) address_of(a, local_ip_, local_port_);
  if (tls) {
    ssl_ = SSL_new(tls);
    if (ssl_) SSL_set_fd(ssl_, fd_);
  }
}

// SSL_set_fd leaves the descriptor to its owner, so SSL_free does not close it and the close here
// is needed.
Socket::~Socket() {
  if (ssl_) SSL_free(ssl_);
  ::close(fd_);
}

bool Socket::handshake(Clock::time_point deadline) {
  if (!ssl_) return true;
  for (;;) {
    // SSL_get_error also looks at the thread's error queue; an old entry from another connection
    // would turn a plain "try again" into a failure.
    ERR_clear_error();
    int r = SSL_accept(ssl_);
    if (r == 1) return true;
    int err = SSL_get_error(ssl_, r);
    // TLS may need to read or write at any point of the handshake, so the wait follows what
    // OpenSSL asks for. A timeout or a hang-up falls through to false.
    if (err == SSL_ERROR_WANT_READ && wait_for(fd_, POLLIN, deadline) > 0) continue;
    if (err == SSL_ERROR_WANT_WRITE && wait_for(fd_, POLLOUT, deadline) > 0) continue;
    return false;
  }
}

ssize_t Socket::read_some(char* buf, std::size_t size, Clock::time_point deadline) {
  for (;;) {
    // Acknowledge at once: a client that sends a request's head and body in two writes holds the
    // body under Nagle until the head is acknowledged, and a delayed ACK made every such POST on a
    // kept-alive connection wait 40 ms. The kernel clears the flag, so it is set before each read.
    int quick = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &quick, sizeof quick);
    if (ssl_) {
      ERR_clear_error();
      int r = SSL_read(ssl_, buf, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
      if (r > 0) return r;
      int err = SSL_get_error(ssl_, r);
      if (err == SSL_ERROR_ZERO_RETURN) return 0;
      short events = err == SSL_ERROR_WANT_READ ? POLLIN : err == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
      // A peer that drops the connection without a TLS close message counts as closed (0), not as
      // an error.
      if (!events) return err == SSL_ERROR_SYSCALL && r == 0 ? 0 : -1;
      int w = wait_for(fd_, events, deadline);
      if (w == 0) return -2;
      if (w < 0) return -1;
    } else {
      ssize_t r = ::recv(fd_, buf, size, 0);
      if (r >= 0) return r;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      int w = wait_for(fd_, POLLIN, deadline);
      if (w == 0) return -2;
      // The poll saw only a hang-up or an error, so one more recv tells an orderly end (0) from a
      // broken connection (-1).
      if (w < 0) return ::recv(fd_, buf, size, 0) == 0 ? 0 : -1;
    }
  }
}

// The deadline covers the whole buffer, not each piece. After false, part of the data may already
// have gone out, so the caller cannot simply send it again.
bool Socket::write_all(const char* data, std::size_t size, Clock::time_point deadline) {
  while (size > 0) {
    ssize_t n;
    if (ssl_) {
      ERR_clear_error();
      int r = SSL_write(ssl_, data, static_cast<int>(std::min<std::size_t>(size, 1 << 20)));
      if (r <= 0) {
        int err = SSL_get_error(ssl_, r);
        short events = err == SSL_ERROR_WANT_READ ? POLLIN : err == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
        if (!events || wait_for(fd_, events, deadline) <= 0) return false;
        // data and size are unchanged here, because OpenSSL wants an interrupted write repeated
        // with the same bytes.
        continue;
      }
      n = r;
    } else {
      // Without MSG_NOSIGNAL, a write to a peer that has gone would raise SIGPIPE and by default
      // end the process.
      n = ::send(fd_, data, size, MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        if ((errno != EAGAIN && errno != EWOULDBLOCK) || wait_for(fd_, POLLOUT, deadline) <= 0) return false;
        continue;
      }
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool Socket::writable(Clock::time_point deadline) const { return wait_for(fd_, POLLOUT, deadline) > 0; }

void Socket::shutdown() { ::shutdown(fd_, SHUT_RDWR); }

void Socket::linger_close(std::chrono::milliseconds linger) {
  // The TLS close message has to go out before SHUT_WR, after which nothing more can be sent.
  if (ssl_) SSL_shutdown(ssl_);
  ::shutdown(fd_, SHUT_WR);
  // Fixed once before the loop, so a peer that keeps sending cannot prolong the close.
  auto deadline = Clock::now() + linger;
  char drain[16384];
  while (wait_for(fd_, POLLIN, deadline) > 0) {
    ssize_t n = ::recv(fd_, drain, sizeof drain, 0);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
  }
}

// The caller owns the returned context and frees it with SSL_CTX_free.
SSL_CTX* make_tls_context(const std::string& certificate_file, const std::string& key_file) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) throw std::runtime_error("cannot create a TLS context");
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (SSL_CTX_use_certificate_chain_file(ctx, certificate_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, key_file.c_str(), SSL_FILETYPE_PEM) != 1 || SSL_CTX_check_private_key(ctx) != 1) {
    SSL_CTX_free(ctx);
    throw std::runtime_error("cannot load " + certificate_file + " and " + key_file);
  }
  return ctx;
}

}  // namespace velmora::http
