#pragma once
// The inside of the HTTP forwarding engine, shared by its three files: the transfer thread
// (http_transfer.cpp), the calls the page makes on the main thread (http_forwarding.cpp) and
// header handling (http_headers.cpp).

#include <curl/curl.h>
#include <openssl/x509.h>

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>

#include "services/curl_ptr.hpp"
#include "services/http_forwarding.hpp"

namespace velmora::services::http {

std::string lower(std::string s);
/// An HTTP token (method or header name).
bool is_token(std::string_view s);
/// A header value without line breaks or NUL.
bool is_header_value(std::string_view s);
std::string trim(std::string_view s);
/// Headers that curl computes itself, or that describe a connection rather than a request.
bool is_managed_header(const std::string& lname);

inline constexpr std::size_t kMaxWaitingReads = 16;

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};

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
  CurlMultiPtr multi;
  std::thread worker;

  // --- worker thread only ---
  struct Transfer {
    Core* core = nullptr;
    std::uint64_t id = 0;
    CurlEasyPtr easy;
    CurlListPtr header_list;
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

  void post(std::function<void(Core&)> task);
  void run();
  void handle(Command& c);
  void release(Transfer& t);
  void load_extra_cert();
  static CURLcode add_extra_cert(CURL*, void* ssl_ctx, void* user);
  void begin(Transfer& t);
  static bool is_redirect(int status);
  static size_t on_header(char* data, size_t size, size_t n, void* user);
  static size_t on_body(char* data, size_t size, size_t n, void* user);
  void fail_transfer(Transfer& t, std::string message);
  void finished(Transfer& t, CURLcode result);
  void command(Command c);
  void on_head(std::uint64_t id, Head head);
  /// Moves what the worker has gathered into the call's pieces.
  static void take_arrived(Call& call);
  void on_piece(std::uint64_t id);
  void on_end(std::uint64_t id);
  void on_error(std::uint64_t id, const std::string& message);
  /// Answers waiting reads from what is buffered, then with the end or the error; a finished
  /// call is erased once a read has seen how it ended.
  void pump(std::uint64_t id);
  /// Requests the page stopped caring about (a reload, a body never read) would hold their
  /// connection and buffers for ever; nobody waiting on them for a while ends them.
  void sweep_abandoned();
  void abort(std::uint64_t id);
};

}  // namespace velmora::services::http
