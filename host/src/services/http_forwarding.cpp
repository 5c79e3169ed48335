#include "services/http_forwarding.hpp"

#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "services/logging.hpp"

namespace velmora::services::http {

bool is_null_body_status(int status) { return status == 101 || status == 103 || status == 204 || status == 205 || status == 304; }

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (std::isalnum(c)) continue;
    if (std::strchr("!#$%&'*+-.^_`|~", c) == nullptr || c == 0) return false;
  }
  return true;
}

bool is_header_value(std::string_view s) {
  for (unsigned char c : s)
    if (c == '\r' || c == '\n' || c == 0) return false;
  return true;
}

std::string trim(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '\n')) --b;
  return std::string(s.substr(a, b - a));
}

// Headers that curl computes itself, or that describe a connection rather than a request.
bool is_managed_header(const std::string& lname) {
  return lname == "host" || lname == "content-length" || lname == "transfer-encoding" || lname == "connection" ||
         lname == "expect" || lname == "accept-encoding" || lname == "keep-alive" || lname == "upgrade" || lname == "te";
}

constexpr std::size_t kMaxWaitingReads = 16;

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};

}  // namespace

/// Flow control shared by the worker (which pauses) and the main thread (which resumes).
/// Body bytes go from the worker to the main thread through `arrived`: while the main thread
/// is busy (answering the page), pieces gather there and leave as one, so big bodies cross
/// the bridge in few large reads, while a lone event of a stream still leaves at once.
struct Flow {
  std::mutex mutex;
  std::string arrived;
  bool drain_posted = false;
  std::size_t unread = 0;  // arrived, or buffered on the main thread, and not yet read
  bool paused = false;
};

struct Engine::Core : std::enable_shared_from_this<Engine::Core> {
  // --- set once ---
  EngineOptions opts;
  AllowList allow;

  // --- main thread only ---
  struct Call {
    std::shared_ptr<Flow> flow;
    std::optional<Head> head;
    std::optional<std::string> error;
    bool ended = false;
    bool head_delivered = false;
    std::deque<std::string> pieces;
    std::size_t front_offset = 0;  // how much of pieces.front() was already read
    std::vector<std::function<void(Result<Head>)>> head_waiters;
    // Several reads may wait at once (the page keeps a few in flight to hide the bridge's
    // round trip); they are answered in the order they came.
    std::deque<std::function<void(Result<std::optional<std::string>>)>> read_waiters;
    std::chrono::steady_clock::time_point touched = std::chrono::steady_clock::now();
  };
  std::map<std::uint64_t, Call> calls;
  std::uint64_t next_id = 1;

  // --- between threads ---
  struct Command {
    enum Kind { start, cancel, resume } kind;
    std::uint64_t id;
    Url url;
    Request request;
    std::shared_ptr<Flow> flow;
  };
  std::mutex mutex;
  std::deque<Command> commands;
  bool stopping = false;
  CURLM* multi = nullptr;
  std::thread worker;

  // --- worker thread only ---
  struct Transfer {
    Core* core = nullptr;
    std::uint64_t id = 0;
    CURL* easy = nullptr;
    curl_slist* header_list = nullptr;
    Url url;
    Request request;
    std::shared_ptr<Flow> flow;
    int redirects = 0;
    int status = 0;
    std::string reason;
    HeaderList headers;
    bool redirecting = false;
    std::string location;
    bool head_posted = false;
    char error_text[CURL_ERROR_SIZE] = {0};
  };
  std::map<std::uint64_t, std::unique_ptr<Transfer>> transfers;
  std::unique_ptr<X509, X509Free> extra_cert;

  explicit Core(EngineOptions o) : opts(std::move(o)), allow(opts.allow_list) {}

  // ---------------------------------------------------------------- worker side

  void post(std::function<void(Core&)> task) {
    std::weak_ptr<Core> weak = weak_from_this();
    opts.post_to_main([weak, task = std::move(task)]() {
      if (auto core = weak.lock()) task(*core);
    });
  }

  void run() {
    while (true) {
      std::deque<Command> todo;
      {
        std::lock_guard lock(mutex);
        if (stopping) break;
        todo.swap(commands);
      }
      for (auto& c : todo) handle(c);
      int running = 0;
      curl_multi_perform(multi, &running);
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        Transfer* t = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
        if (t) finished(*t, msg->data.result);
      }
      curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
    }
    for (auto& [id, t] : transfers) release(*t);
    transfers.clear();
  }

  void handle(Command& c) {
    switch (c.kind) {
      case Command::start: {
        auto t = std::make_unique<Transfer>();
        t->core = this;
        t->id = c.id;
        t->url = std::move(c.url);
        t->request = std::move(c.request);
        t->flow = std::move(c.flow);
        Transfer& ref = *t;
        transfers[c.id] = std::move(t);
        begin(ref);
        break;
      }
      case Command::cancel: {
        auto it = transfers.find(c.id);
        if (it == transfers.end()) return;
        release(*it->second);
        transfers.erase(it);
        break;
      }
      case Command::resume: {
        auto it = transfers.find(c.id);
        if (it != transfers.end() && it->second->easy) curl_easy_pause(it->second->easy, CURLPAUSE_CONT);
        break;
      }
    }
  }

  void release(Transfer& t) {
    if (t.easy) {
      curl_multi_remove_handle(multi, t.easy);
      curl_easy_cleanup(t.easy);
      t.easy = nullptr;
    }
    if (t.header_list) {
      curl_slist_free_all(t.header_list);
      t.header_list = nullptr;
    }
  }

  void load_extra_cert() {
    if (extra_cert || !opts.extra_trusted_certificate) return;
    // The local backend writes its certificate on first start, which may come after ours:
    // keep trying until it is there.
    FILE* f = std::fopen(opts.extra_trusted_certificate->c_str(), "rb");
    if (!f) return;
    extra_cert.reset(PEM_read_X509(f, nullptr, nullptr, nullptr));
    std::fclose(f);
    if (!extra_cert) logging::warn("http: the local backend's certificate could not be read");
  }

  static CURLcode add_extra_cert(CURL*, void* ssl_ctx, void* user) {
    auto* cert = static_cast<X509*>(user);
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    X509_STORE_add_cert(store, cert);  // fails harmlessly when it is already there
    return CURLE_OK;
  }

  void begin(Transfer& t) {
    release(t);
    t.status = 0;
    t.reason.clear();
    t.headers.clear();
    t.redirecting = false;
    t.location.clear();
    t.error_text[0] = 0;

    CURL* e = curl_easy_init();
    t.easy = e;
    curl_easy_setopt(e, CURLOPT_URL, t.url.str().c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // every hop is checked here instead
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error_text);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, opts.connect_timeout_ms);
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 128L * 1024);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "Velmora-Agent/0.1.0");
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    load_extra_cert();
    if (extra_cert) {
      curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, add_extra_cert);
      curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, extra_cert.get());
    }

    const std::string& m = t.request.method;
    bool has_content_type = false;
    for (const auto& [name, value] : t.request.headers) {
      std::string lname = lower(name);
      if (is_managed_header(lname)) continue;
      if (lname == "content-type") has_content_type = true;
      // curl drops a header given as "Name:" with no value; "Name;" sends it empty.
      t.header_list = curl_slist_append(t.header_list, (value.empty() ? name + ";" : name + ": " + value).c_str());
    }
    t.header_list = curl_slist_append(t.header_list, "Expect:");
    if (m == "GET") {
      curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (m == "HEAD") {
      curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
      if (m != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
      if (t.request.has_body || m == "POST" || m == "PUT" || m == "PATCH") {
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.request.body.size()));
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.request.body.data());
        // Without this curl would label the body as a form.
        if (!has_content_type) t.header_list = curl_slist_append(t.header_list, "Content-Type:");
      }
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.header_list);
    curl_multi_add_handle(multi, e);
  }

  static bool is_redirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
  }

  static size_t on_header(char* data, size_t size, size_t n, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::string_view line(data, size * n);
    if (line.starts_with("HTTP/")) {
      t.headers.clear();
      t.location.clear();
      auto sp = line.find(' ');
      std::string rest = sp == std::string_view::npos ? "" : trim(line.substr(sp + 1));
      t.status = std::atoi(rest.c_str());
      auto sp2 = rest.find(' ');
      t.reason = sp2 == std::string::npos ? "" : trim(std::string_view(rest).substr(sp2 + 1));
      return size * n;
    }
    std::string text = trim(line);
    if (text.empty()) {
      if (t.status >= 100 && t.status < 200 && t.status != 101) return size * n;  // informational
      if (is_redirect(t.status) && !t.location.empty()) {
        t.redirecting = true;
        return size * n;
      }
      t.head_posted = true;
      Head head{t.status, t.reason, t.headers, t.url.str()};
      std::uint64_t id = t.id;
      t.core->post([id, head = std::move(head)](Core& c) mutable { c.on_head(id, std::move(head)); });
      return size * n;
    }
    if ((line[0] == ' ' || line[0] == '\t') && !t.headers.empty()) {
      t.headers.back().second += " " + text;
      return size * n;
    }
    auto colon = text.find(':');
    if (colon == std::string::npos) return size * n;
    std::string name = text.substr(0, colon);
    std::string value = trim(std::string_view(text).substr(colon + 1));
    if (lower(name) == "location") t.location = value;
    t.headers.emplace_back(std::move(name), std::move(value));
    return size * n;
  }

  static size_t on_body(char* data, size_t size, size_t n, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    size_t len = size * n;
    if (t.redirecting || !t.head_posted) return len;  // a redirect's own body is dropped
    bool post_drain = false;
    {
      std::lock_guard lock(t.flow->mutex);
      if (t.flow->unread > 0 && t.flow->unread + len > t.core->opts.max_unread_bytes) {
        t.flow->paused = true;
        return CURL_WRITEFUNC_PAUSE;
      }
      t.flow->unread += len;
      t.flow->arrived.append(data, len);
      post_drain = !t.flow->drain_posted;
      t.flow->drain_posted = true;
    }
    if (post_drain) {
      std::uint64_t id = t.id;
      t.core->post([id](Core& c) { c.on_piece(id); });
    }
    return len;
  }

  void fail_transfer(Transfer& t, std::string message) {
    std::uint64_t id = t.id;
    release(t);
    transfers.erase(id);
    post([id, message = std::move(message)](Core& c) { c.on_error(id, message); });
  }

  void finished(Transfer& t, CURLcode result) {
    if (t.redirecting) {
      if (++t.redirects > opts.max_redirects) return fail_transfer(t, "too many redirects");
      auto next = resolve_url(t.url, t.location);
      if (!next) return fail_transfer(t, "redirect refused (" + next.error().message + ")");
      if (!allow.allows(next.value())) return fail_transfer(t, "redirect refused: address not allowed: " + next.value().origin());
      std::string& m = t.request.method;
      if ((t.status == 303 && m != "HEAD") || ((t.status == 301 || t.status == 302) && m == "POST")) {
        m = "GET";
        t.request.body.clear();
        t.request.has_body = false;
        std::erase_if(t.request.headers, [](const auto& h) {
          auto l = lower(h.first);
          return l == "content-type" || l == "content-encoding" || l == "content-language" || l == "content-location";
        });
      }
      if (next.value().origin() != t.url.origin())
        std::erase_if(t.request.headers, [](const auto& h) { return lower(h.first) == "authorization"; });
      t.url = next.value();
      begin(t);
      return;
    }
    if (result != CURLE_OK) {
      std::string detail = t.error_text[0] ? t.error_text : curl_easy_strerror(result);
      bool tls = result == CURLE_PEER_FAILED_VERIFICATION || result == CURLE_SSL_CONNECT_ERROR ||
                 result == CURLE_SSL_CERTPROBLEM || result == CURLE_SSL_CACERT_BADFILE;
      return fail_transfer(t, std::string(tls ? "TLS failure: " : "network error: ") + detail);
    }
    if (!t.head_posted) return fail_transfer(t, "network error: no response");
    std::uint64_t id = t.id;
    release(t);
    transfers.erase(id);
    post([id](Core& c) { c.on_end(id); });
  }

  void command(Command c) {
    {
      std::lock_guard lock(mutex);
      commands.push_back(std::move(c));
    }
    curl_multi_wakeup(multi);
  }

  // ---------------------------------------------------------------- main side

  void on_head(std::uint64_t id, Head head) {
    auto it = calls.find(id);
    if (it == calls.end()) return;
    Call& call = it->second;
    call.head = std::move(head);
    auto waiters = std::move(call.head_waiters);
    call.head_waiters.clear();
    if (!waiters.empty()) call.head_delivered = true;
    for (auto& w : waiters) w(*call.head);
  }

  /// Moves what the worker has gathered into the call's pieces.
  static void take_arrived(Call& call) {
    std::string piece;
    {
      std::lock_guard lock(call.flow->mutex);
      piece.swap(call.flow->arrived);
      call.flow->drain_posted = false;
    }
    if (!piece.empty()) call.pieces.push_back(std::move(piece));
  }

  void on_piece(std::uint64_t id) {
    auto it = calls.find(id);
    if (it == calls.end()) return;
    take_arrived(it->second);
    pump(id);
  }

  void on_end(std::uint64_t id) {
    auto it = calls.find(id);
    if (it == calls.end()) return;
    Call& call = it->second;
    take_arrived(call);
    call.ended = true;
    if (!call.read_waiters.empty()) {
      pump(id);
    } else if (call.head_delivered && call.head && is_null_body_status(call.head->status) && call.pieces.empty()) {
      calls.erase(it);  // nobody reads a body that cannot exist
    }
  }

  void on_error(std::uint64_t id, const std::string& message) {
    auto it = calls.find(id);
    if (it == calls.end()) return;
    Call& call = it->second;
    call.error = message;
    bool delivered = false;
    if (!call.head) {
      auto waiters = std::move(call.head_waiters);
      call.head_waiters.clear();
      for (auto& w : waiters) w(Error{"network", message});
      delivered = !waiters.empty();
      it = calls.find(id);
      if (it == calls.end()) return;
    }
    if (!it->second.read_waiters.empty()) return pump(id);
    if (delivered) calls.erase(it);
  }

  /// Answers waiting reads from what is buffered, then with the end or the error; a finished
  /// call is erased once a read has seen how it ended.
  void pump(std::uint64_t id) {
    for (;;) {
      auto it = calls.find(id);  // looked up afresh: an answer may start or end other reads
      if (it == calls.end() || it->second.read_waiters.empty()) return;
      Call& call = it->second;
      if (!call.pieces.empty()) {
        // Up to max_piece_bytes from the front, in order; a big gathered piece is handed out in
        // slices (front_offset), without moving what is left of it.
        std::string out;
        while (!call.pieces.empty() && out.size() < opts.max_piece_bytes) {
          std::string& front = call.pieces.front();
          std::size_t left = front.size() - call.front_offset;
          std::size_t take = std::min(left, opts.max_piece_bytes - out.size());
          if (out.empty() && call.front_offset == 0 && take == front.size()) {
            out = std::move(front);
          } else {
            out.append(front, call.front_offset, take);
          }
          if (take == left) {
            call.pieces.pop_front();
            call.front_offset = 0;
          } else {
            call.front_offset += take;
          }
        }
        bool resume = false;
        {
          std::lock_guard lock(call.flow->mutex);
          call.flow->unread -= std::min(call.flow->unread, out.size());
          if (call.flow->paused && call.flow->unread <= opts.max_unread_bytes / 2) {
            call.flow->paused = false;
            resume = true;
          }
        }
        if (resume) command(Command{Command::resume, id, {}, {}, nullptr});
        auto w = std::move(call.read_waiters.front());
        call.read_waiters.pop_front();
        w(std::optional<std::string>(std::move(out)));
        continue;
      }
      if (!call.error && !call.ended) return;
      auto waiters = std::move(call.read_waiters);
      std::optional<std::string> error = call.error;
      calls.erase(it);
      for (auto& w : waiters) {
        if (error) w(Error{"network", *error});
        else w(std::optional<std::string>());
      }
      return;
    }
  }

  /// Requests the page stopped caring about (a reload, a body never read) would hold their
  /// connection and buffers for ever; nobody waiting on them for a while ends them.
  void sweep_abandoned() {
    auto now = std::chrono::steady_clock::now();
    std::vector<std::uint64_t> stale;
    for (const auto& [id, call] : calls) {
      if (!call.read_waiters.empty() || !call.head_waiters.empty()) continue;
      if (now - call.touched > opts.abandon_after) stale.push_back(id);
    }
    for (auto id : stale) abort(id);
  }

  void abort(std::uint64_t id) {
    auto it = calls.find(id);
    if (it == calls.end()) return;
    auto waiters = std::move(it->second.head_waiters);
    auto readers = std::move(it->second.read_waiters);
    calls.erase(it);
    command(Command{Command::cancel, id, {}, {}, nullptr});
    for (auto& w : waiters) w(Error{"cancelled", kCancelled});
    for (auto& r : readers) r(Error{"cancelled", kCancelled});
  }
};

Engine::Engine(EngineOptions options) : core_(std::make_shared<Core>(std::move(options))) {
  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // With CURLOPT_NOSIGNAL (required with threads) a peer that closes its end would kill
    // the whole program through SIGPIPE; a failed write is an error of that one transfer.
    std::signal(SIGPIPE, SIG_IGN);
  });
  core_->multi = curl_multi_init();
  curl_multi_setopt(core_->multi, CURLMOPT_MAX_HOST_CONNECTIONS, 16L);
  core_->worker = std::thread([core = core_.get()] { core->run(); });
}

Engine::~Engine() {
  {
    std::lock_guard lock(core_->mutex);
    core_->stopping = true;
  }
  curl_multi_wakeup(core_->multi);
  core_->worker.join();
  curl_multi_cleanup(core_->multi);
}

Result<std::uint64_t> Engine::send(Request request) {
  auto url = core_->allow.check(request.url);
  if (!url) return url.error();
  std::string method = request.method.empty() ? "GET" : request.method;
  if (!is_token(method)) return Error{"refused", "invalid method"};
  std::string upper = method;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (upper == "CONNECT" || upper == "TRACE" || upper == "TRACK") return Error{"refused", "method not allowed: " + upper};
  // The same methods fetch() normalises; any other stays as given.
  for (const char* m : {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT", "PATCH"})
    if (upper == m) method = upper;
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name) || !is_header_value(value)) return Error{"refused", "invalid header: " + name};
  }
  if ((method == "GET" || method == "HEAD") && request.has_body && !request.body.empty())
    return Error{"refused", "a " + method + " request cannot have a body"};
  request.method = method;
  core_->sweep_abandoned();
  std::uint64_t id = core_->next_id++;
  auto flow = std::make_shared<Flow>();
  core_->calls[id].flow = flow;
  core_->command(Core::Command{Core::Command::start, id, url.value(), std::move(request), flow});
  return id;
}

void Engine::head(std::uint64_t id, std::function<void(Result<Head>)> done) {
  auto it = core_->calls.find(id);
  if (it == core_->calls.end()) return done(Error{"args", "unknown request"});
  auto& call = it->second;
  call.touched = std::chrono::steady_clock::now();
  if (call.head) {
    call.head_delivered = true;
    Head head = *call.head;
    if (call.ended && call.pieces.empty() && is_null_body_status(head.status)) core_->calls.erase(it);
    return done(head);
  }
  if (call.error) {
    std::string message = *call.error;
    core_->calls.erase(it);
    return done(Error{"network", message});
  }
  call.head_waiters.push_back(std::move(done));
}

void Engine::read(std::uint64_t id, std::function<void(Result<std::optional<std::string>>)> done) {
  auto it = core_->calls.find(id);
  if (it == core_->calls.end()) return done(Error{"args", "unknown request"});
  if (it->second.read_waiters.size() >= kMaxWaitingReads) return done(Error{"args", "too many reads waiting"});
  it->second.touched = std::chrono::steady_clock::now();
  it->second.read_waiters.push_back(std::move(done));
  core_->pump(id);
}

void Engine::cancel(std::uint64_t id) { core_->abort(id); }
void Engine::cancel_body(std::uint64_t id) { core_->abort(id); }
std::size_t Engine::open_requests() const { return core_->calls.size(); }

}  // namespace velmora::services::http
