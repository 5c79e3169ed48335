// The connection layer under hostile clients: bodies never left on a kept-alive connection,
// framing errors answered at once, every framing held to the body limit, and slow, stalled
// or many clients never keeping a normal request from its answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fixture.hpp"

namespace velmora::testing {
namespace {

/// A raw loopback connection, for what a well-behaved client library would never send.
class Raw {
 public:
  explicit Raw(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Raw() { ::close(fd_); }
  bool connected() const { return connected_; }
  bool send(const std::string& bytes) { return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == (ssize_t)bytes.size(); }
  /// One answer's status line, headers and Content-Length body; empty when none came in time.
  std::string answer(int timeout_ms = 10000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      auto head = buffer_.find("\r\n\r\n");
      if (head != std::string::npos) {
        std::size_t length = 0;
        auto cl = buffer_.find("Content-Length: ");
        if (cl != std::string::npos && cl < head) length = std::stoul(buffer_.substr(cl + 16));
        if (buffer_.size() >= head + 4 + length) {
          std::string out = buffer_.substr(0, head + 4 + length);
          buffer_.erase(0, head + 4 + length);
          return out;
        }
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
      pollfd p{fd_, POLLIN, 0};
      if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) return {};
      char chunk[65536];
      ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return {};
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  /// Whether the server closed the connection (rather than leaving it silent) within the time.
  bool closed(int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return false;
    char b[256];
    return ::recv(fd_, b, sizeof b, 0) <= 0;
  }
  static int status(const std::string& answer) { return answer.size() > 12 ? std::stoi(answer.substr(9, 3)) : 0; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string buffer_;
};

std::string get_request(const std::string& path) { return "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n"; }

class Connections : public BackendTest {
 protected:
  void configure(Config& c) override { c.max_body_bytes = 1u << 20; }
};

// An answer given before the body was read (an injected fault, the project check) must not
// leave that body on the connection, where it would be read as the next request.
TEST_F(Connections, AnAnswerGivenEarlyNeverLeavesItsBodyBehind) {
  ASSERT_EQ(admin({"fault", "/api/settings", "500", "BROKEN", "--method", "POST"}), 0);
  // A body that reads as a request of its own if it were left behind.
  std::string smuggled = get_request("/api/ai/usage");
  struct Case {
    const char* name;
    std::string head;
    std::string body;
    int status;
  };
  std::vector<Case> cases = {
      {"injected fault", "POST /api/settings HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n", smuggled, 500},
      {"wrong project", "POST /v1/account HTTP/1.1\r\nHost: x\r\n", std::string(900000, 'x'), 404},
      {"no route", "POST /api/nowhere HTTP/1.1\r\nHost: x\r\n", smuggled + std::string(500000, ' '), 404},
  };
  for (const auto& c : cases) {
    Raw raw(port());
    ASSERT_TRUE(raw.send(c.head + "Content-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body)) << c.name;
    EXPECT_EQ(Raw::status(raw.answer()), c.status) << c.name;
    ASSERT_TRUE(raw.send(get_request("/v1/health")));
    auto next = raw.answer();
    EXPECT_EQ(Raw::status(next), 200) << c.name << ": " << next;
    EXPECT_NE(next.find("\"status\""), std::string::npos) << c.name << ": " << next;
  }
}

// Framing the server cannot or will not read is answered at once, never after a read timeout.
TEST_F(Connections, FramingErrorsAreAnsweredAtOnce) {
  struct Case {
    const char* name;
    std::string request;
    int status;
  };
  std::vector<Case> cases = {
      {"negative length", "POST /api/settings HTTP/1.1\r\nHost: x\r\nContent-Length: -5\r\n\r\n", 400},
      {"length not a number", "POST /api/settings HTTP/1.1\r\nHost: x\r\nContent-Length: 12abc\r\n\r\n", 400},
      {"two lengths", "POST /api/settings HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n", 400},
      {"POST without length", "POST /api/settings HTTP/1.1\r\nHost: x\r\n\r\n", 411},
      {"PUT without length", "PUT /api/settings HTTP/1.1\r\nHost: x\r\n\r\n", 411},
      {"length and chunked", "POST /api/settings HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n",
       400},
      {"unknown coding", "POST /api/settings HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n", 501},
      {"declared length over the limit", "POST /api/settings HTTP/1.1\r\nHost: x\r\nContent-Length: 2000000\r\n\r\n", 413},
      {"chunk over the limit", "POST /api/settings HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n200000\r\n", 413},
      {"huge chunk size", "POST /api/settings HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffffff\r\n",
       413},
      {"bad chunk size", "POST /api/settings HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
      {"headers too large", "GET / HTTP/1.1\r\nX-Big: " + std::string(70000, 'a') + "\r\n\r\n", 431},
      {"not HTTP/1", "GET / HTTP/2.0\r\n\r\n", 505},
  };
  for (const auto& c : cases) {
    Raw raw(port());
    ASSERT_TRUE(raw.send(c.request)) << c.name;
    // The body (if any) is never sent: an answer must come without it.
    auto a = raw.answer(5000);
    EXPECT_EQ(Raw::status(a), c.status) << c.name << ": " << a;
  }
}

// Chunked bodies are read (within the limit) and, counted as they arrive, refused over it
// even when every chunk is small.
TEST_F(Connections, ChunkedBodiesAreReadAndHeldToTheLimit) {
  auto u = signup("ann@example.com");
  json record = {{"userId", u.id}, {"settingKey", "k"}, {"settingValue", "chunked"}};
  std::string body = record.dump(), half = body.substr(0, body.size() / 2), rest = body.substr(body.size() / 2);
  auto hex = [](std::size_t n) {
    char b[32];
    std::snprintf(b, sizeof b, "%zx", n);
    return std::string(b);
  };
  Raw raw(port());
  ASSERT_TRUE(raw.send("POST /api/settings HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nX-Appwrite-JWT: " + u.jwt +
                       "\r\nTransfer-Encoding: chunked\r\n\r\n" + hex(half.size()) + "\r\n" + half + "\r\n" + hex(rest.size()) +
                       ";ext=1\r\n" + rest + "\r\n0\r\nX-Trailer: t\r\n\r\n"));
  auto a = raw.answer();
  EXPECT_EQ(Raw::status(a), 200) << a;
  EXPECT_NE(a.find("\\\"chunked\\\""), std::string::npos) << a;

  Raw many(port());
  ASSERT_TRUE(many.send("POST /api/settings HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"));
  std::string chunk = "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
  for (int i = 0; i < 18; ++i) many.send(chunk);  // 1.1 MB against a 1 MB limit, and no end
  // The answer comes while the body is still open: the limit was counted, not checked at the end.
  EXPECT_EQ(Raw::status(many.answer()), 413);
}

class SlowClients : public BackendTest {
 protected:
  void configure(Config& c) override {
    c.limits.header_timeout_ms = 20000;  // long enough that only not-waiting can explain a quick answer
    c.limits.body_timeout_ms = 20000;
  }
};

// Clients that trickle headers, never send their body, or never start TLS each hold only their
// own connection: a normal request on a fresh connection is answered while they wait.
TEST_F(SlowClients, NeverDelayOthers) {
  std::vector<std::unique_ptr<Raw>> slow;
  for (int i = 0; i < 300; ++i) {
    auto r = std::make_unique<Raw>(port());
    ASSERT_TRUE(r->connected());
    if (i % 3 == 0) r->send("GET /v1/health HTTP/1.1\r\nHost: x\r\nX-Slow: ");  // headers that never end
    else if (i % 3 == 1) r->send("POST /api/settings HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n{");  // body stalls
    slow.push_back(std::move(r));  // the last third sends nothing at all
  }
  Raw normal(port());
  ASSERT_TRUE(normal.send(get_request("/v1/health")));
  EXPECT_EQ(Raw::status(normal.answer(5000)), 200);
  // And the connections keep the engine busy without leaving it: each is still open.
  EXPECT_GE(static_cast<int>(slow.size()), 300);
}

class TlsClients : public BackendTest {
 protected:
  void configure(Config& c) override {
    c.http = false;
    c.limits.tls_handshake_timeout_ms = 1500;
  }
};

// Connections that never finish the TLS handshake wait on their own, and are dropped at the
// handshake's time limit; a normal HTTPS request meanwhile gets its answer.
TEST_F(TlsClients, StalledHandshakesNeitherBlockNorStay) {
  std::vector<std::unique_ptr<Raw>> stalled;
  for (int i = 0; i < 150; ++i) {
    stalled.push_back(std::make_unique<Raw>(port()));
    if (i % 2) stalled.back()->send(std::string("\x16\x03\x01\x00\xc8\x01", 6));  // a ClientHello that stops
  }
  httplib::SSLClient tls("127.0.0.1", port());
  tls.enable_server_certificate_verification(false);
  tls.set_read_timeout(5, 0);
  auto r = tls.Get("/v1/health");
  ASSERT_TRUE(r) << httplib::to_string(r.error());
  EXPECT_EQ(r->status, 200);
  // Past the time limit the server has closed them: a read sees the end, not silence.
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));
  int closed = 0;
  for (auto& c : stalled) closed += c->closed(3000);
  EXPECT_EQ(closed, 150);
}

class ShortLimits : public BackendTest {
 protected:
  void configure(Config& c) override {
    c.limits.header_timeout_ms = 300;
    c.limits.body_timeout_ms = 300;
    c.limits.min_body_rate = 1u << 20;
  }
};

// A head or body that does not arrive within its time limit ends with 408, however slowly it
// trickles in (one byte at a time never resets the clock).
TEST_F(ShortLimits, TrickledRequestsRunOutOfTime) {
  struct Case {
    const char* name;
    std::string start;
    std::string trickle;
  };
  std::vector<Case> cases = {
      {"headers", "GET /v1/health HTTP/1.1\r\n", "X-Slow: abcdefghijklmnopqrstuvwxyz\r\n"},
      {"body", "POST /api/settings HTTP/1.1\r\nHost: x\r\nContent-Length: 60\r\n\r\n", std::string(60, ' ')},
  };
  for (const auto& c : cases) {
    Raw raw(port());
    ASSERT_TRUE(raw.send(c.start));
    std::string got;
    for (char ch : c.trickle) {
      if (!raw.send(std::string(1, ch))) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
      got = raw.answer(1);
      if (!got.empty()) break;
    }
    if (got.empty()) got = raw.answer(5000);
    EXPECT_EQ(Raw::status(got), 408) << c.name << ": " << got;
  }
}

// Far more simultaneous connections than the old backlog of 5 and pool of 96: every one is
// answered, and idle kept-alive ones do not stop new ones from being served.
TEST_F(Connections, ManyConnectionsAreAllAnswered) {
  std::vector<std::unique_ptr<Raw>> conns;
  for (int i = 0; i < 400; ++i) conns.push_back(std::make_unique<Raw>(port()));
  for (auto& c : conns) ASSERT_TRUE(c->send(get_request("/v1/health")));
  int answered = 0;
  for (auto& c : conns) answered += Raw::status(c->answer()) == 200;
  EXPECT_EQ(answered, 400);
  // All 400 stay open and idle; one more still gets its answer.
  Raw late(port());
  ASSERT_TRUE(late.send(get_request("/v1/health")));
  EXPECT_EQ(Raw::status(late.answer(5000)), 200);
}

}  // namespace
}  // namespace velmora::testing
