// The calls the page makes (send, head, read, cancel), on the main thread, and the answers
// they get from what the transfer thread delivered.

#include <algorithm>
#include <cctype>
#include <csignal>

#include "services/http_core.hpp"

namespace velmora::services::http {

bool is_null_body_status(int status) { return status == 101 || status == 103 || status == 204 || status == 205 || status == 304; }

void Engine::Core::on_head(std::uint64_t id, Head head) {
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
void Engine::Core::take_arrived(Call& call) {
  std::string piece;
  {
    std::lock_guard lock(call.flow->mutex);
    piece.swap(call.flow->arrived);
    call.flow->drain_posted = false;
  }
  if (!piece.empty()) call.pieces.push_back(std::move(piece));
}

void Engine::Core::on_piece(std::uint64_t id) {
  auto it = calls.find(id);
  if (it == calls.end()) return;
  take_arrived(it->second);
  pump(id);
}

void Engine::Core::on_end(std::uint64_t id) {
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

void Engine::Core::on_error(std::uint64_t id, const std::string& message) {
  auto it = calls.find(id);
  if (it == calls.end()) return;
  Call& call = it->second;
  call.error = message;
  bool delivered = false;
  if (!call.head) {
    auto waiters = std::move(call.head_waiters);
    call.head_waiters.clear();
    for (auto& w : waiters) w(Error{ErrorCode::network, message});
    delivered = !waiters.empty();
    it = calls.find(id);
    if (it == calls.end()) return;
  }
  if (!it->second.read_waiters.empty()) return pump(id);
  if (delivered) calls.erase(it);
}

/// Answers waiting reads from what is buffered, then with the end or the error; a finished
/// call is erased once a read has seen how it ended.
void Engine::Core::pump(std::uint64_t id) {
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
      if (error) w(Error{ErrorCode::network, *error});
      else w(std::optional<std::string>());
    }
    return;
  }
}

/// Requests the page stopped caring about (a reload, a body never read) would hold their
/// connection and buffers for ever; nobody waiting on them for a while ends them.
void Engine::Core::sweep_abandoned() {
  auto now = std::chrono::steady_clock::now();
  std::vector<std::uint64_t> stale;
  for (const auto& [id, call] : calls) {
    if (!call.read_waiters.empty() || !call.head_waiters.empty()) continue;
    if (now - call.touched > opts.abandon_after) stale.push_back(id);
  }
  for (auto id : stale) abort(id);
}

void Engine::Core::abort(std::uint64_t id) {
  auto it = calls.find(id);
  if (it == calls.end()) return;
  auto waiters = std::move(it->second.head_waiters);
  auto readers = std::move(it->second.read_waiters);
  calls.erase(it);
  command(Command{Command::cancel, id, {}, {}, nullptr});
  for (auto& w : waiters) w(Error{ErrorCode::cancelled, kCancelled});
  for (auto& r : readers) r(Error{ErrorCode::cancelled, kCancelled});
}

Engine::Engine(EngineOptions options) : core_(std::make_shared<Core>(std::move(options))) {
  static std::once_flag curl_ready;
  std::call_once(curl_ready, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // With CURLOPT_NOSIGNAL (required with threads) a peer that closes its end would kill
    // the whole program through SIGPIPE; a failed write is an error of that one transfer.
    std::signal(SIGPIPE, SIG_IGN);
  });
  core_->multi.reset(curl_multi_init());
  curl_multi_setopt(core_->multi.get(), CURLMOPT_MAX_HOST_CONNECTIONS, 16L);
  core_->worker = std::thread([core = core_.get()] { core->run(); });
}

Engine::~Engine() {
  {
    std::lock_guard lock(core_->mutex);
    core_->stopping = true;
  }
  curl_multi_wakeup(core_->multi.get());
  core_->worker.join();
  core_->multi.reset();
}

Result<std::uint64_t> Engine::send(Request request) {
  auto url = core_->allow.check(request.url);
  if (!url) return url.error();
  std::string method = request.method.empty() ? "GET" : request.method;
  if (!is_token(method)) return Error{ErrorCode::refused, "invalid method"};
  std::string upper = method;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (upper == "CONNECT" || upper == "TRACE" || upper == "TRACK")
    return Error{ErrorCode::refused, "method not allowed: " + upper};
  // The same methods fetch() normalises; any other stays as given.
  for (const char* m : {"DELETE", "GET", "HEAD", "OPTIONS", "POST", "PUT", "PATCH"})
    if (upper == m) method = upper;
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name) || !is_header_value(value)) return Error{ErrorCode::refused, "invalid header: " + name};
  }
  if ((method == "GET" || method == "HEAD") && request.has_body && !request.body.empty())
    return Error{ErrorCode::refused, "a " + method + " request cannot have a body"};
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
  if (it == core_->calls.end()) return done(Error{ErrorCode::invalid, "unknown request"});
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
    return done(Error{ErrorCode::network, message});
  }
  call.head_waiters.push_back(std::move(done));
}

void Engine::read(std::uint64_t id, std::function<void(Result<std::optional<std::string>>)> done) {
  auto it = core_->calls.find(id);
  if (it == core_->calls.end()) return done(Error{ErrorCode::invalid, "unknown request"});
  if (it->second.read_waiters.size() >= kMaxWaitingReads) return done(Error{ErrorCode::invalid, "too many reads waiting"});
  it->second.touched = std::chrono::steady_clock::now();
  it->second.read_waiters.push_back(std::move(done));
  core_->pump(id);
}

void Engine::cancel(std::uint64_t id) { core_->abort(id); }
void Engine::cancel_body(std::uint64_t id) { core_->abort(id); }
std::size_t Engine::open_requests() const { return core_->calls.size(); }

}  // namespace velmora::services::http
