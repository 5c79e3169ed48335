// The transfer thread of the forwarding engine: one curl multi handle drives every request;
// heads, body pieces and ends go back to the main thread through post().

#include <openssl/pem.h>
#include <openssl/ssl.h>

#include "base/logging.hpp"
#include "services/http_core.hpp"

namespace velmora::services::http {

// Runs the requests on the worker thread. The main thread queues work with command(); run() takes
// it, handle() starts, cancels or resumes transfers, and finished() follows a redirect through
// begin() again or reports the end. Results return through post(), whose weak pointer turns a task
// arriving after the Core is gone into nothing. The transfers map belongs to the worker; the
// command queue and each Flow are shared with the main thread, under separate mutexes.
void Engine::Core::post(std::function<void(Core&)> task) {
  std::weak_ptr<Core> weak = weak_from_this();
  opts.post_to_main([weak, task = std::move(task)]() {
    if (auto core = weak.lock()) task(*core);
  });
}

void Engine::Core::run() {
  while (true) {
    std::deque<Command> todo;
    {
      std::lock_guard lock(mutex);
      // Tested before the queue is taken, so commands still waiting at shutdown are dropped.
      if (stopping) break;
      // Swapping the queue out lets the commands run without the lock, so command() on the main
      // thread does not wait for them.
      todo.swap(commands);
    }
    for (auto& c : todo) handle(c);
    int running = 0;
    curl_multi_perform(multi.get(), &running);
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &queued)) {
      if (msg->msg != CURLMSG_DONE) continue;
      Transfer* t = nullptr;
      curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&t));
      // finished() may remove and free this easy handle, which also invalidates msg, so the result
      // is passed by value and msg is not used afterwards.
      if (t) finished(*t, msg->data.result);
    }
    // Sleeps until there is socket activity or a curl timer, at most a second. The wakeups from
    // command() and the Engine destructor end the wait early, and one sent just before the call is
    // not lost.
    curl_multi_poll(multi.get(), nullptr, 0, 1000, nullptr);
  }
  // The easy handles must leave the multi handle before the destructor, which is waiting in join,
  // frees it.
  for (auto& [id, t] : transfers) release(*t);
  transfers.clear();
}

void Engine::Core::handle(Command& c) {
  switch (c.kind) {
    case Command::start: {
      auto t = std::make_unique<Transfer>();
      t->core = this;
      t->id = c.id;
      t->url = std::move(c.url);
      t->request = std::move(c.request);
      t->flow = std::move(c.flow);
      // curl keeps the address of the Transfer for its callbacks. The map holds a unique_ptr, so
      // the object stays in place when other entries come and go.
      Transfer& ref = *t;
      transfers[c.id] = std::move(t);
      begin(ref);
      break;
    }
    case Command::cancel: {
      auto it = transfers.find(c.id);
      // The transfer may have finished before the command was taken; there is then nothing left to
      // cancel.
      if (it == transfers.end()) return;
      release(*it->second);
      transfers.erase(it);
      break;
    }
    case Command::resume: {
      auto it = transfers.find(c.id);
      // Unpausing can call on_body from inside this call, with the data that was held back.
      if (it != transfers.end() && it->second->easy) curl_easy_pause(it->second->easy.get(), CURLPAUSE_CONT);
      break;
    }
  }
}

// The order matters: the easy handle leaves the multi handle before it is freed, and the header
// list goes last because the easy handle points into it. Calling this on a transfer without a
// handle does no harm.
void Engine::Core::release(Transfer& t) {
  if (t.easy) {
    curl_multi_remove_handle(multi.get(), t.easy.get());
    t.easy.reset();
  }
  t.header_list.reset();
}

void Engine::Core::load_extra_cert() {
  if (extra_cert || !opts.extra_trusted_certificate) return;
  // The local backend writes its certificate on first start, which may come after ours:
  // keep trying until it is there.
  FILE* f = std::fopen(opts.extra_trusted_certificate->c_str(), "rb");
  if (!f) return;
  extra_cert.reset(PEM_read_X509(f, nullptr, nullptr, nullptr));
  std::fclose(f);
  if (!extra_cert) logging::warn("http: the local backend's certificate could not be read");
}

// curl calls this for a new TLS context before the handshake. The store takes its own reference,
// so extra_cert keeps ownership of the certificate, and the system's authorities stay in use
// beside it.
CURLcode Engine::Core::add_extra_cert(CURL*, void* ssl_ctx, void* user) {
  auto* cert = static_cast<X509*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  X509_STORE_add_cert(store, cert);  // fails harmlessly when it is already there
  return CURLE_OK;
}

// Runs for the first request and again for every redirect hop. State of one response is reset
// here; id, flow, request and the redirect count carry over.
void Engine::Core::begin(Transfer& t) {
  release(t);
  t.status = 0;
  t.reason.clear();
  t.headers.clear();
  t.redirecting = false;
  t.location.clear();
  t.error_text[0] = 0;

  t.easy.reset(curl_easy_init());
  CURL* e = t.easy.get();
  curl_easy_setopt(e, CURLOPT_URL, t.url.str().c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https,http");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // every hop is checked here instead
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // run() reads this pointer back to find the Transfer of a finished handle.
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
    append(t.header_list, (value.empty() ? name + ";" : name + ": " + value).c_str());
  }
  // A name with a colon and no value removes curl's own header. Otherwise curl could hold back a
  // larger body while waiting for a 100 Continue.
  append(t.header_list, "Expect:");
  if (m == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (m == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    // This replaces only the method word; whether a body is sent is decided by the options below.
    if (m != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, m.c_str());
    if (t.request.has_body || m == "POST" || m == "PUT" || m == "PATCH") {
      // The explicit size lets the body contain zero bytes. curl does not copy POSTFIELDS, so
      // request.body must stay unchanged while the transfer runs.
      curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.request.body.size()));
      curl_easy_setopt(e, CURLOPT_POSTFIELDS, t.request.body.data());
      // Without this curl would label the body as a form.
      if (!has_content_type) append(t.header_list, "Content-Type:");
    }
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.header_list.get());
  curl_multi_add_handle(multi.get(), e);
}

bool Engine::Core::is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

size_t Engine::Core::on_body(char* data, size_t size, size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  size_t len = size * n;
  if (t.redirecting || !t.head_posted) return len;  // a redirect's own body is dropped
  bool post_drain = false;
  {
    std::lock_guard lock(t.flow->mutex);
    // With the default limit of 16,777,216, 16,700,000 unread bytes and a block of 131,072 pause
    // the transfer; pump() resumes it at 8,388,608 or less. A block arriving when nothing is
    // unread is accepted whatever its size, since no read could then lift the pause.
    if (t.flow->unread > 0 && t.flow->unread + len > t.core->opts.max_unread_bytes) {
      t.flow->paused = true;
      // curl keeps this block and delivers it again after the resume, so it must not be counted or
      // stored here.
      return CURL_WRITEFUNC_PAUSE;
    }
    t.flow->unread += len;
    t.flow->arrived.append(data, len);
    // One posted drain covers all blocks that arrive until take_arrived() clears the flag, which
    // keeps many small blocks from flooding the main thread.
    post_drain = !t.flow->drain_posted;
    t.flow->drain_posted = true;
  }
  if (post_drain) {
    std::uint64_t id = t.id;
    t.core->post([id](Core& c) { c.on_piece(id); });
  }
  return len;
}

void Engine::Core::fail_transfer(Transfer& t, std::string message) {
  // Copied first because erasing the map entry destroys t.
  std::uint64_t id = t.id;
  release(t);
  transfers.erase(id);
  post([id, message = std::move(message)](Core& c) { c.on_error(id, message); });
}

void Engine::Core::finished(Transfer& t, CURLcode result) {
  if (t.redirecting) {
    // The count covers the whole chain of hops, so a redirect loop ends here.
    if (++t.redirects > opts.max_redirects) return fail_transfer(t, "too many redirects");
    auto next = resolve_url(t.url, t.location);
    if (!next) return fail_transfer(t, "redirect refused (" + next.error().message + ")");
    if (!allow.allows(next.value())) return fail_transfer(t, "redirect refused: address not allowed: " + next.value().origin());
    std::string& m = t.request.method;
    // 303 turns everything but HEAD into GET, while 301 and 302 do so only for POST: a PUT
    // answered with 302 stays a PUT. 307 and 308 repeat method and body. Headers describing the
    // dropped body go with it.
    if ((t.status == 303 && m != "HEAD") || ((t.status == 301 || t.status == 302) && m == "POST")) {
      m = "GET";
      t.request.body.clear();
      t.request.has_body = false;
      std::erase_if(t.request.headers, [](const auto& h) {
        auto l = lower(h.first);
        return l == "content-type" || l == "content-encoding" || l == "content-language" || l == "content-location";
      });
    }
    // Credentials meant for one origin must not reach another. The comparison needs the old t.url,
    // so it comes before the assignment below.
    if (next.value().origin() != t.url.origin())
      std::erase_if(t.request.headers, [](const auto& h) { return lower(h.first) == "authorization"; });
    t.url = next.value();
    begin(t);
    return;
  }
  if (result != CURLE_OK) {
    std::string detail = t.error_text[0] ? t.error_text : curl_easy_strerror(result);
    bool tls = result == CURLE_PEER_FAILED_VERIFICATION || result == CURLE_SSL_CONNECT_ERROR || result == CURLE_SSL_CERTPROBLEM ||
               result == CURLE_SSL_CACERT_BADFILE;
    return fail_transfer(t, std::string(tls ? "TLS failure: " : "network error: ") + detail);
  }
  // curl can report success without a complete head having been passed on; the page would
  // otherwise wait for one without end.
  if (!t.head_posted) return fail_transfer(t, "network error: no response");
  std::uint64_t id = t.id;
  release(t);
  transfers.erase(id);
  post([id](Core& c) { c.on_end(id); });
}

void Engine::Core::command(Command c) {
  {
    std::lock_guard lock(mutex);
    commands.push_back(std::move(c));
  }
  // Called after the lock is released, so the worker can take the queue as soon as it wakes.
  curl_multi_wakeup(multi.get());
}

}  // namespace velmora::services::http
