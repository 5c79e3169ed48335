// HTTP forwarding against a real TLS server on loopback, with a certificate made for the
// test and trusted the way local builds trust the local backend's.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <future>
#include <thread>

#include "services/http_forwarding.hpp"
#include "services_tls_server.hpp"

namespace fs = std::filesystem;
using velmora::Error;
using velmora::Result;
using namespace velmora::services::http;
using namespace std::chrono_literals;

namespace {

// ------------------------------------------------------------------ test fixtures

/// Stands in for the shell's event loop: tasks posted from the worker run when the test pumps.
class MainLoop {
 public:
  // The returned function keeps a pointer to this loop, so the loop must outlive whoever holds it.
  // It may be called from another thread: the task is queued under the mutex, and the notification
  // wakes a run_until that is waiting on an empty queue.
  velmora::bridge::PostToMain poster() {
    return [this](std::function<void()> task) {
      std::lock_guard lock(mutex_);
      tasks_.push_back(std::move(task));
      cv_.notify_all();
    };
  }
  // Runs queued tasks one at a time on the calling thread and tests the condition before each. It
  // returns true once the condition holds; if the queue is still empty at the deadline, the
  // condition gets one last look. With a condition that is never true, it simply pumps for the
  // given time.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      std::function<void()> task;
      {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_until(lock, deadline, [&] { return !tasks_.empty(); })) return done();
        // The task is moved out under the lock but run after the lock is released. A task that
        // posts another one would otherwise block on the mutex its own thread already holds.
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
};

// Owns both OpenSSL objects and the PEM file on disk. The free functions accept null, so a partly
// filled Cert can be destroyed too.
struct Cert {
  X509* x509 = nullptr;
  EVP_PKEY* key = nullptr;
  fs::path pem;
  ~Cert() {
    X509_free(x509);
    EVP_PKEY_free(key);
    fs::remove(pem);
  }
};

/// A self-signed certificate for localhost and 127.0.0.1, like the local backend's.
std::unique_ptr<Cert> make_cert() {
  auto c = std::make_unique<Cert>();
  c->key = EVP_EC_gen("P-256");
  c->x509 = X509_new();
  // The version field counts from zero, so 2 means X.509 v3, the version that allows the
  // extensions added below.
  X509_set_version(c->x509, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(c->x509), 1);
  // Validity begins a minute in the past, so the certificate is already valid when the first
  // handshake happens, and it ends an hour from now.
  X509_gmtime_adj(X509_getm_notBefore(c->x509), -60);
  X509_gmtime_adj(X509_getm_notAfter(c->x509), 3600);
  X509_set_pubkey(c->x509, c->key);
  X509_NAME* name = X509_get_subject_name(c->x509);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  // Issuer and subject are the same name and the certificate is signed with its own key, so the
  // one PEM file can serve as the trust anchor.
  X509_set_issuer_name(c->x509, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, c->x509, c->x509, nullptr, nullptr, 0);
  for (auto [nid, value] :
       {std::pair{NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    // X509_add_ext stores a copy, so the extension made here still has to be freed.
    X509_add_ext(c->x509, ext, -1);
    X509_EXTENSION_free(ext);
  }
  // Signing comes last because the signature covers the names, dates, key and extensions; a change
  // made after it would invalidate the certificate.
  X509_sign(c->x509, c->key, EVP_sha256());
  // The process id and the object's address keep the file apart from those of other test processes
  // and other certificates alive in this one.
  c->pem = fs::temp_directory_path() / ("velmora-test-cert-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(reinterpret_cast<std::uintptr_t>(c.get())) + ".pem");
  FILE* f = std::fopen(c->pem.c_str(), "wb");
  PEM_write_X509(f, c->x509);
  std::fclose(f);
  return c;
}

/// A gate that a server handler waits at until the test opens it.
class Gate {
 public:
  // Nothing closes the gate again, so a wait that starts after this returns at once.
  void open() {
    std::lock_guard lock(m_);
    open_ = true;
    cv_.notify_all();
  }
  // Returns false if the gate is still closed at the limit. The handlers ignore the result and
  // carry on, so a test that never opens its gate gets a late answer rather than a handler stuck
  // for good.
  bool wait(std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, limit, [&] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

class Forwarding : public ::testing::Test {
 protected:
  // One certificate serves the whole suite, so the key is generated and the PEM file written once.
  // TearDownTestSuite deletes the pointer released here.
  static void SetUpTestSuite() { cert_ = make_cert().release(); }
  static void TearDownTestSuite() { delete cert_; }

  // The server has to start first, because its port goes into the allow list that make_engine
  // builds.
  void SetUp() override {
    server_ = std::make_unique<velmora::testing::TlsServer>(cert_->x509, cert_->key,
                                                            [this](const auto& req, auto& out) { route(req, out); });
    port_ = server_->port();
    engine_ = make_engine(true);
  }
  // The gates open first so that a handler still waiting need not sit out its ten seconds. The
  // engine goes before the server is stopped. After UnreachableHostIsAnError the server has been
  // stopped once already, so stop() has to bear a second call.
  void TearDown() override {
    for (auto* g : {&release_head_, &release_body_}) g->open();
    engine_.reset();
    server_->stop();
  }

  std::unique_ptr<Engine> make_engine(bool trust_cert, std::size_t max_unread = 8 << 20,
                                      std::chrono::milliseconds abandon_after = 120s) {
    EngineOptions o;
    o.abandon_after = abandon_after;
    // The pattern fixes scheme, host and port and leaves the path free. The refusal tests vary one
    // of those three parts at a time.
    o.allow_list = {"https://localhost:" + std::to_string(port_) + "/**"};
    o.post_to_main = loop_.poster();
    if (trust_cert) o.extra_trusted_certificate = cert_->pem;
    o.max_unread_bytes = max_unread;
    return std::make_unique<Engine>(std::move(o));
  }

  static std::string param(const velmora::testing::HttpRequest& req, const std::string& name) {
    auto at = req.query.find(name + "=");
    if (at == std::string::npos) return "";
    auto start = at + name.size() + 1;
    // When no "&" follows, find returns npos and the length is far larger than what is left;
    // substr cuts it to the end of the query. The value is returned as it stands, without
    // percent-decoding.
    return req.query.substr(start, req.query.find('&', start) - start);
  }

  // This must not run on the test's thread: two routes wait at a gate that the test opens while it
  // is pumping the loop.
  void route(const velmora::testing::HttpRequest& req, velmora::testing::HttpWriter& out) {
    const std::string& p = req.path;
    if (p == "/hello") {
      out.respond(200, "OK", "hello world", {{"Content-Type", "text/plain"}, {"X-Test", "yes"}});
    } else if (p == "/echo") {
      // The three parts are joined with "|", so a header that was not sent shows up as an empty
      // field, as in "|abc|" followed by the body.
      out.respond(200, "OK", req.header("content-type") + "|" + req.header("x-custom") + "|" + req.body);
    } else if (p.starts_with("/n/")) {
      out.respond(200, "OK", "n=" + p.substr(3));
    } else if (p.starts_with("/status/")) {
      int status = std::stoi(p.substr(8));
      out.respond(status, "Status", status == 404 ? "not here" : "");
    } else if (p == "/pieces") {
      out.begin_chunked("text/plain");
      out.chunk("first;");
      release_body_.wait();  // the rest comes only after the client has seen the first piece
      for (int i = 0; i < 3; ++i) {
        out.chunk("piece" + std::to_string(i) + ";");
        // The pauses make it likely that the chunks reach the client as separate pieces.
        std::this_thread::sleep_for(20ms);
      }
      out.end_chunks();
    } else if (p == "/slow-head") {
      release_head_.wait();
      out.respond(200, "OK", "late");
    } else if (p == "/big") {
      std::size_t size = std::stoul(param(req, "size"));
      std::string body(size, '\0');
      // The test recomputes this formula to check the body. The i / 1024 term shifts the letters
      // from one kilobyte to the next, so misplaced blocks are noticed: byte 0 is "a", while byte
      // 1024 gives 7169 % 26 = 19, which is "t".
      for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 1024) % 26);
      out.respond(200, "OK", body, {{"Content-Type", "application/octet-stream"}});
    } else if (p == "/redirect") {
      std::string to = param(req, "to");
      // "same" becomes a relative location that the client has to resolve, whereas the other two
      // become absolute addresses that differ from the allowed one in host or in scheme.
      if (to == "same") to = "/hello";
      if (to == "other-host") to = "https://127.0.0.1:" + std::to_string(port_) + "/hello";
      if (to == "http") to = "http://localhost:" + std::to_string(port_) + "/hello";
      out.respond(302, "Found", "moved", {{"Location", to}});
    } else if (p == "/see-other") {
      out.respond(303, "See Other", "", {{"Location", "/method"}});
    } else if (p == "/method") {
      out.respond(200, "OK", req.method + ":" + req.body);
    } else {
      out.respond(404, "Not Found", "no route");
    }
  }

  std::string url(const std::string& path) { return "https://localhost:" + std::to_string(port_) + path; }

  // Synchronous helpers over the callback API, pumping the fake main loop.
  Result<std::uint64_t> send(Request r) { return engine_->send(std::move(r)); }
  // Pumps the loop until the callback has filled the local result. If nothing arrives within ten
  // seconds the expectation fails, and the caller gets a made-up error instead of an empty
  // optional.
  Result<Head> head(std::uint64_t id) {
    std::optional<Result<Head>> out;
    engine_->head(id, [&](Result<Head> h) { out = std::move(h); });
    EXPECT_TRUE(loop_.run_until([&] { return out.has_value(); }));
    return out.value_or(Error{velmora::ErrorCode::failed, "no head"});
  }
  // There are three outcomes: an error, a piece of the body, or a success holding nullopt, which
  // marks the end of the body.
  Result<std::optional<std::string>> read(std::uint64_t id) {
    std::optional<Result<std::optional<std::string>>> out;
    engine_->read(id, [&](Result<std::optional<std::string>> p) { out = std::move(p); });
    EXPECT_TRUE(loop_.run_until([&] { return out.has_value(); }));
    return out.value_or(Error{velmora::ErrorCode::failed, "no read"});
  }
  /// Reads to the end; returns the body, or the error text prefixed with "ERROR:".
  std::string read_all(std::uint64_t id, int* pieces = nullptr) {
    std::string body;
    for (;;) {
      auto p = read(id);
      if (!p) return "ERROR:" + p.error().message;
      if (!p.value()) return body;
      body += *p.value();
      // The end marker returns before this line, so the count covers pieces that carried data.
      if (pieces) ++*pieces;
    }
  }
  Request get(const std::string& path) {
    Request r;
    r.url = url(path);
    return r;
  }

  static Cert* cert_;
  MainLoop loop_;
  std::unique_ptr<velmora::testing::TlsServer> server_;
  int port_ = 0;
  // Members are destroyed in reverse order, so the engine goes before loop_, which its
  // post_to_main function points into.
  std::unique_ptr<Engine> engine_;
  Gate release_head_, release_body_;
};

Cert* Forwarding::cert_ = nullptr;

// ------------------------------------------------------------------ tests

TEST_F(Forwarding, GetReturnsHeadAndBody) {
  auto id = send(get("/hello"));
  ASSERT_TRUE(id.ok()) << id.error().message;
  auto h = head(id.value());
  ASSERT_TRUE(h.ok()) << h.error().message;
  EXPECT_EQ(h.value().status, 200);
  EXPECT_EQ(h.value().status_text, "OK");
  EXPECT_EQ(h.value().url, url("/hello"));
  bool found = false;
  for (const auto& [name, value] : h.value().headers) found |= (name == "X-Test" && value == "yes");
  EXPECT_TRUE(found);
  EXPECT_EQ(read_all(id.value()), "hello world");
  // Reading up to the end marker is what lets the engine forget the request; no explicit close is
  // needed.
  EXPECT_EQ(engine_->open_requests(), 0u);
}

TEST_F(Forwarding, PostSendsBodyAndHeadersWithoutAFormContentType) {
  Request r;
  r.method = "post";
  r.url = url("/echo");
  r.headers = {{"X-Custom", "abc"}};
  // The length of 9 keeps the NUL and the "z" after it, which shows that the body is sent by
  // length and not as a C string.
  r.body = std::string("{\"a\":1}\0z", 9);
  r.has_body = true;
  auto id = send(r);
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(read_all(id.value()), "|abc|" + r.body);
  r.headers.push_back({"Content-Type", "application/json"});
  id = send(r);
  EXPECT_EQ(read_all(id.value()), "application/json|abc|" + r.body);
}

TEST_F(Forwarding, BodyStreamsInPieces) {
  auto id = send(get("/pieces"));
  ASSERT_TRUE(head(id.value()).ok());
  auto first = read(id.value());
  ASSERT_TRUE(first.ok() && first.value());
  EXPECT_EQ(*first.value(), "first;");  // arrived while the server still holds the rest back
  release_body_.open();
  int pieces = 0;
  EXPECT_EQ(read_all(id.value(), &pieces), "piece0;piece1;piece2;");
  // Three chunks are sent, but two may arrive together, so two pieces are enough to prove
  // streaming.
  EXPECT_GE(pieces, 2);
}

TEST_F(Forwarding, SeveralWaitingReadsAreAnsweredInOrder) {
  auto id = send(get("/pieces")).value();
  ASSERT_TRUE(head(id).ok());
  ASSERT_TRUE(read(id).ok());
  // The first piece has been read already, so six reads share at most three pieces and the rest
  // must see the end. The vector has its full size from the start, because the callbacks keep
  // references to its elements.
  std::vector<std::optional<Result<std::optional<std::string>>>> answers(6);
  for (auto& a : answers) engine_->read(id, [&a](auto p) { a = std::move(p); });
  release_body_.open();
  // Reads are answered in the order they were made, so once the last has its answer the others
  // have theirs.
  ASSERT_TRUE(loop_.run_until([&] { return answers.back().has_value(); }));
  std::string body;
  bool ended = false;
  for (auto& a : answers) {
    ASSERT_TRUE(a.has_value() && a->ok());
    if (!a->value()) {
      ended = true;  // every read after the end sees the end
      continue;
    }
    EXPECT_FALSE(ended) << "a piece after the end";
    body += *a->value();
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(body, "piece0;piece1;piece2;");
  EXPECT_EQ(engine_->open_requests(), 0u);
}

TEST_F(Forwarding, CancelBeforeTheHeadFailsTheRequest) {
  auto id = send(get("/slow-head"));
  std::optional<Result<Head>> out;
  engine_->head(id.value(), [&](Result<Head> h) { out = std::move(h); });
  // Pumping for 100 ms lets the request get under way while the server holds back its answer.
  loop_.run_until([] { return false; }, 100ms);
  engine_->cancel(id.value());
  // The loop is not pumped after cancel, so the waiting head callback must have been called before
  // cancel returned.
  ASSERT_TRUE(out.has_value());
  ASSERT_FALSE(out->ok());
  EXPECT_EQ(out->error().message, kCancelled);
  EXPECT_FALSE(read(id.value()).ok());  // nothing is left of it
  EXPECT_EQ(engine_->open_requests(), 0u);
}

TEST_F(Forwarding, CancelDuringTheBodyEndsItWithRequestCancelled) {
  auto id = send(get("/pieces"));
  ASSERT_TRUE(head(id.value()).ok());
  ASSERT_TRUE(read(id.value()).ok());
  std::optional<Result<std::optional<std::string>>> pending;
  engine_->read(id.value(), [&](auto p) { pending = std::move(p); });
  engine_->cancel_body(id.value());
  // As with cancel, the pending read is answered inside cancel_body, with no pumping in between.
  ASSERT_TRUE(pending.has_value());
  ASSERT_FALSE(pending->ok());
  EXPECT_EQ(pending->error().message, kCancelled);
  release_body_.open();
  // Nothing more arrives for it, and the engine keeps working.
  loop_.run_until([] { return false; }, 200ms);
  EXPECT_EQ(read_all(send(get("/hello")).value()), "hello world");
}

TEST_F(Forwarding, NoBodyStatusesEndAtOnce) {
  for (int status : {204, 205, 304}) {
    auto id = send(get("/status/" + std::to_string(status)));
    auto h = head(id.value());
    ASSERT_TRUE(h.ok()) << status << ": " << h.error().message;
    EXPECT_EQ(h.value().status, status);
    EXPECT_TRUE(is_null_body_status(status));
  }
  // Only the heads were asked for. The engine has to drop these requests by itself, which may take
  // a few more tasks on the loop.
  loop_.run_until([&] { return engine_->open_requests() == 0; }, 2s);
  EXPECT_EQ(engine_->open_requests(), 0u);  // nobody needs to read their (absent) bodies
  for (int status : {101, 103}) EXPECT_TRUE(is_null_body_status(status));
  for (int status : {200, 404, 500}) EXPECT_FALSE(is_null_body_status(status));
  // An error status is a response like any other.
  auto id = send(get("/status/404"));
  EXPECT_EQ(head(id.value()).value().status, 404);
}

TEST_F(Forwarding, ManyRequestsAtOnce) {
  constexpr int kCount = 60;
  std::vector<std::uint64_t> ids;
  for (int i = 0; i < kCount; ++i) ids.push_back(send(get("/n/" + std::to_string(i))).value());
  std::map<std::uint64_t, std::string> bodies;
  int finished = 0;
  // Each answer asks for the next piece until an error or the end arrives. The id is captured by
  // value because the parameter is gone when the callback runs; pull and the counters are captured
  // by reference and live until the test ends.
  std::function<void(std::uint64_t)> pull = [&](std::uint64_t id) {
    engine_->read(id, [&, id](Result<std::optional<std::string>> p) {
      if (!p || !p.value()) {
        if (!p) bodies[id] = "ERROR:" + p.error().message;
        ++finished;
        return;
      }
      bodies[id] += *p.value();
      pull(id);
    });
  };
  for (auto id : ids) pull(id);
  ASSERT_TRUE(loop_.run_until([&] { return finished == kCount; }, 20s));
  // Bodies are gathered under the request id, so an answer delivered to the wrong request gives a
  // wrong number here.
  for (int i = 0; i < kCount; ++i) EXPECT_EQ(bodies[ids[i]], "n=" + std::to_string(i));
}

// The local backend closes a kept-alive connection after a while without a request. A request
// sent on such a connection, before, as or after the server closes it, still gets its answer:
// a dead pooled connection is noticed, or the request goes again on a fresh one.
TEST_F(Forwarding, APostOnAConnectionTheServerClosedWhileIdleIsAnswered) {
  server_->close_idle_after(100ms);
  // Nine rounds sleep from 92 to 108 ms against a close after 100 ms, so the POST falls before,
  // around and after the moment the server hangs up.
  for (int offset = -8; offset <= 8; offset += 2) {
    ASSERT_EQ(read_all(send(get("/hello")).value()), "hello world");
    std::this_thread::sleep_for(100ms + std::chrono::milliseconds(offset));
    Request r;
    r.method = "POST";
    r.url = url("/echo");
    // The body differs from round to round, so an answer left over from an earlier round cannot
    // pass for this one.
    r.body = "turn " + std::to_string(offset);
    r.has_body = true;
    auto id = send(r);
    ASSERT_TRUE(id.ok());
    EXPECT_EQ(read_all(id.value()), "||" + r.body) << "sent " << offset << " ms around the idle close";
  }
  // A single connection reused throughout would give a count of one.
  EXPECT_GT(server_->connections(), 1);  // the server did close the kept-alive connections
  EXPECT_EQ(engine_->open_requests(), 0u);
}

TEST_F(Forwarding, ALargeBodyReadSlowlyArrivesWhole) {
  // Once with a small limit of unread bytes (the transfer pauses often), once with the default
  // (the body gathers into pieces bigger than a read, which are handed out in slices).
  for (std::size_t max_unread : {std::size_t{64 * 1024}, std::size_t{16 << 20}}) {
    // Assigning the new engine destroys the one before it, so the two limits do not share any
    // connections or unread data.
    engine_ = make_engine(true, max_unread);
    constexpr std::size_t kSize = 3 << 20;
    auto id = send(get("/big?size=" + std::to_string(kSize)));
    ASSERT_TRUE(head(id.value()).ok());
    loop_.run_until([] { return false; }, 200ms);  // let the unread pieces pile up
    int pieces = 0;
    std::string body = read_all(id.value(), &pieces);
    ASSERT_EQ(body.size(), kSize) << max_unread;
    EXPECT_GE(pieces, 3);  // no read answers more than a megabyte
    // The step is 4096 + 3, so successive samples fall at shifting offsets within the blocks. This
    // checks 768 positions instead of three million.
    for (std::size_t i = 0; i < kSize; i += 4099) ASSERT_EQ(body[i], static_cast<char>('a' + (i * 7 + i / 1024) % 26)) << i;
  }
}

TEST_F(Forwarding, RefusedAddressesFailBeforeAnyConnection) {
  // The entries differ in scheme, in host and in port. In the fourth, the text before the "@" is
  // user information, so the real host is the one after it, even though the address starts like an
  // allowed one.
  for (const std::string& bad :
       {"http://localhost:" + std::to_string(port_) + "/hello", "https://127.0.0.1:" + std::to_string(port_) + "/hello",
        "https://localhost:" + std::to_string(port_ + 1) + "/hello",
        "https://localhost:" + std::to_string(port_) + "@evil.example/hello", std::string("https://evil.example/")}) {
    Request r;
    r.url = bad;
    auto id = send(r);
    EXPECT_FALSE(id.ok()) << bad;
  }
  Request r = get("/hello");
  // Written out as it is, the line break would end this header and start a second one.
  r.headers = {{"X-Evil", "a\r\nInjected: 1"}};
  EXPECT_FALSE(send(r).ok());
  r = get("/hello");
  // A method with spaces in it could supply a request line of its own.
  r.method = "GET /x HTTP/1.1";
  EXPECT_FALSE(send(r).ok());
  // The server's own count shows that none of these requests reached it.
  EXPECT_EQ(server_->requests(), 0);
}

TEST_F(Forwarding, EveryRedirectHopIsChecked) {
  auto id = send(get("/redirect?to=same"));
  auto h = head(id.value());
  ASSERT_TRUE(h.ok());
  EXPECT_EQ(h.value().status, 200);
  // The head reports the address that finally answered, not the one that was asked for.
  EXPECT_EQ(h.value().url, url("/hello"));
  EXPECT_EQ(read_all(id.value()), "hello world");

  for (const char* to : {"other-host", "http"}) {
    auto refused = send(get(std::string("/redirect?to=") + to));
    // The first address is allowed, so send succeeds; the refusal comes through the head once the
    // server has named the target. The message is checked as well, so that a failed connection
    // cannot pass for a refusal.
    ASSERT_TRUE(refused.ok());
    auto rh = head(refused.value());
    ASSERT_FALSE(rh.ok()) << to;
    EXPECT_NE(rh.error().message.find("redirect refused"), std::string::npos) << rh.error().message;
  }

  Request post;
  post.method = "POST";
  post.url = url("/see-other");
  post.body = "payload";
  post.has_body = true;
  auto seen = send(post);
  EXPECT_EQ(read_all(seen.value()), "GET:");  // 303 turns the POST into a GET without body
}

TEST_F(Forwarding, RequestsNobodyAsksAboutAreEndedLater) {
  engine_ = make_engine(true, 8 << 20, 100ms);
  auto forgotten = send(get("/pieces")).value();
  // The head has been taken and no read follows, so from here on nobody is asking about this
  // request.
  ASSERT_TRUE(head(forgotten).ok());
  auto waiting = send(get("/slow-head")).value();
  std::optional<Result<Head>> waiting_head;
  // A head callback that is still waiting counts as interest, so this request survives although it
  // is just as idle on the network.
  engine_->head(waiting, [&](Result<Head> h) { waiting_head = std::move(h); });
  // The pause is well over the 100 ms after which requests are abandoned.
  loop_.run_until([] { return false; }, 250ms);
  auto fresh = send(get("/hello")).value();
  EXPECT_EQ(engine_->open_requests(), 2u);  // the one still waited on, and the new one
  EXPECT_FALSE(read(forgotten).ok());
  release_head_.open();
  ASSERT_TRUE(loop_.run_until([&] { return waiting_head.has_value(); }));
  EXPECT_TRUE(waiting_head->ok());
  EXPECT_EQ(read_all(fresh), "hello world");
}

TEST_F(Forwarding, UntrustedCertificateIsAnErrorNotAResponse) {
  engine_ = make_engine(false);  // system authorities only
  // The address is on the allow list, so send accepts it and the failure shows up when the head is
  // asked for.
  auto id = send(get("/hello"));
  auto h = head(id.value());
  ASSERT_FALSE(h.ok());
  EXPECT_NE(h.error().message.find("TLS"), std::string::npos) << h.error().message;
}

TEST_F(Forwarding, UnreachableHostIsAnError) {
  // The port stays on the allow list, so the request gets past the address check and fails on
  // connecting.
  server_->stop();
  auto id = send(get("/hello"));
  auto h = head(id.value());
  ASSERT_FALSE(h.ok());
  EXPECT_NE(h.error().message.find("network error"), std::string::npos) << h.error().message;
}

}  // namespace
