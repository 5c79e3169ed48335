/*
 * Makes outgoing HTTP calls with curl and turns failures into sentences that name just the host.
 * send checks the scheme, lets perform do a single transfer and decides itself about each
 * redirect: whether to follow it, which credentials to keep and which method to use. During a
 * transfer on_data collects the body in a Sink and stops it at the size limit. An answer with an
 * error status still counts as ok; callers read the status.
 */
#include "integrations/outbound.hpp"

#include <curl/curl.h>

#include <memory>

namespace velmora::integrations {

namespace {

// Shared by perform and on_data through the pointer given to curl, so it must live until the
// transfer is over.
struct Sink {
  std::string body;
  std::size_t max = 0;
  bool too_large = false;
};

// Taking fewer bytes than offered makes curl stop with a write error; too_large tells perform the
// real reason. A body of exactly max bytes still fits.
std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  std::size_t n = size * count;
  if (sink->body.size() + n > sink->max) {
    sink->too_large = true;
    return 0;  // aborts the transfer
  }
  sink->body.append(data, n);
  return n;
}

bool scheme_allowed(const std::string& url) {
  auto lower = url.substr(0, 8);
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

// Runs once during start-up, before send can be called from several threads; send reports an error
// if it failed.
const bool kCurlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;

}  // namespace

// An authority of user:pw@shop:8080 gives shop:8080. The port stays, so a redirect to another
// written port counts as another host.
std::string host_of(const std::string& url) {
  auto start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  auto end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  // user:password@host never reaches a message.
  auto at = authority.rfind('@');
  return at == std::string::npos ? authority : authority.substr(at + 1);
}

// The pairs ("a b", "c&d") and ("x", "1") give a%20b=c%26d&x=1. curl allocates the escaped
// strings, so they go back through curl_free.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  std::string out;
  for (const auto& [name, value] : fields) {
    char* n = curl_easy_escape(curl.get(), name.data(), static_cast<int>(name.size()));
    char* v = curl_easy_escape(curl.get(), value.data(), static_cast<int>(value.size()));
    if (!out.empty()) out += '&';
    out += n;
    out += '=';
    out += v;
    curl_free(n);
    curl_free(v);
  }
  return out;
}

namespace {

// One transfer, redirects not followed: the caller decides about each one.
OutboundResponse perform(const OutboundRequest& r, const Limits& limits, std::string& redirect) {
  const std::string host = host_of(r.url);
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return {false, 0, {}, "Outside calls are not available on this server."};
  CURL* c = curl.get();
  Sink sink{{}, limits.max_bytes, false};
  curl_slist* headers = nullptr;
  for (const auto& h : r.headers) headers = curl_slist_append(headers, h.c_str());
  // curl keeps a pointer to the list and does not copy it; the guard holds it through the transfer
  // and frees it on every return.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_guard(headers, curl_slist_free_all);

  curl_easy_setopt(c, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, limits.timeout_ms);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limits.connect_timeout_ms);
  // Refuses a body whose announced length is too big before reading it. on_data covers answers
  // that announce none.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(c, CURLOPT_USERAGENT, "Velmora-Sync/1");
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  if (!r.basic_user.empty()) {
    curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(c, CURLOPT_USERNAME, r.basic_user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, r.basic_password.c_str());
  }
  if (r.method == "POST") {
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    // curl does not copy the body, so r must outlive the transfer. The explicit size lets a body
    // with zero bytes go out whole.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, r.body.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
  } else if (r.method != "GET") {
    return {false, 0, {}, "Only GET and POST requests are supported."};
  }

  CURLcode rc = curl_easy_perform(c);
  // Tested before the other codes, because a transfer stopped by on_data would otherwise be
  // reported as a host that could not be reached.
  if (sink.too_large || rc == CURLE_FILESIZE_EXCEEDED)
    return {false, 0, {}, host + " sent more than " + std::to_string(limits.max_bytes / (1024 * 1024)) + " MB."};
  if (rc == CURLE_OPERATION_TIMEDOUT) return {false, 0, {}, host + " did not answer in time."};
  if (rc == CURLE_COULDNT_RESOLVE_HOST) return {false, 0, {}, host + " could not be found."};
  if (rc == CURLE_COULDNT_CONNECT) return {false, 0, {}, host + " refused the connection."};
  if (rc != CURLE_OK) return {false, 0, {}, host + " could not be reached (" + curl_easy_strerror(rc) + ")."};
  OutboundResponse out;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
  char* location = nullptr;
  // curl gives the target as an absolute URL even if the Location header was relative. The text
  // belongs to the handle, so it is copied into redirect before the handle is freed.
  curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
  redirect = location && out.status >= 300 && out.status < 400 ? location : "";
  out.ok = true;
  out.body = std::move(sink.body);
  return out;
}

// Compares the name before the colon without regard to case, as HTTP header names are.
bool credential_header(const std::string& h) {
  std::string name = h.substr(0, h.find(':'));
  for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return name == "authorization" || name == "x-api-key" || name == "cookie";
}

}  // namespace

OutboundResponse send(const OutboundRequest& request, const Limits& limits) {
  if (!kCurlReady) return {false, 0, {}, "Outside calls are not available on this server."};
  OutboundRequest r = request;
  const std::string first_host = host_of(r.url);
  // hops counts redirects already followed. With max_redirects at 2, two are followed and a third
  // gives the error; at 0 the first one does.
  for (long hops = 0;; ++hops) {
    if (!scheme_allowed(r.url))
      return {false,
              0,
              {},
              hops == 0 ? "Only http and https addresses can be called."
                        : first_host + " redirected to an address that is not http or https."};
    std::string redirect;
    OutboundResponse res = perform(r, limits, redirect);
    if (!res.ok || redirect.empty()) return res;
    if (hops == limits.max_redirects) return {false, 0, {}, first_host + " redirected too many times."};
    // Credentials go only to the host they were given for.
    if (host_of(redirect) != host_of(r.url)) {
      // Works on the copy r, so what is removed stays removed even if a later redirect leads back
      // to the first host.
      std::erase_if(r.headers, credential_header);
      r.basic_user.clear();
      r.basic_password.clear();
    }
    // A 303, or a 301 or 302 after a POST, goes on as a GET without a body. A 307 or 308 repeats
    // the method and body.
    if (res.status == 303 || ((res.status == 301 || res.status == 302) && r.method == "POST")) {
      r.method = "GET";
      r.body.clear();
    }
    // Set last, since the host comparison above still needs the address just called.
    r.url = redirect;
  }
}

}  // namespace velmora::integrations
