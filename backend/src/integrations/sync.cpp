/*
 * Turns an integration's registry record into authentication headers and its endpoints into lists
 * of JSON records. The headers from authenticate are passed to fetch_endpoint, which sends one
 * request per page, picks the records out with at_path and asks next_page where to go on, until no
 * page is left or a cap is reached. Failures of the outside system are thrown as SyncError, with
 * texts that name the endpoint or host but not the credentials. No state is kept between calls;
 * record_text separately flattens a fetched record for the knowledge base.
 */
#include "integrations/sync.hpp"

#include <chrono>

namespace velmora::integrations {

namespace {

std::string text(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A line break inside a value would end the header and start another one, so keys, tokens and
// custom headers are checked before they are joined into a header line.
bool header_safe(const std::string& s) { return s.find_first_of("\r\n") == std::string::npos; }

std::string endpoint_name(const json& endpoint) {
  std::string label = text(endpoint, "label");
  return label.empty() ? text(endpoint, "id") : label;
}

// The next page's address a response names: "next", "links.next" or "paging.next".
std::string next_page(const json& body, const std::string& current) {
  // The first non-empty string among the paths wins. An empty result tells fetch_endpoint that
  // there are no more pages.
  std::string next;
  for (const char* path : {"next", "links.next", "paging.next", "nextPage"}) {
    json v = at_path(body, path);
    if (v.is_string() && !v.get<std::string>().empty()) next = v.get<std::string>();
    if (!next.empty()) break;
  }
  // Pages come from the host the endpoint names; the credentials go nowhere else.
  if (next.rfind("http", 0) == 0) return host_of(next) == host_of(current) ? next : std::string();
  if (next.empty()) return next;
  // A path on the same host as the page that named it.
  if (next[0] == '/') {
    // Searching from three characters past the scheme skips the slashes of "://", so the cut falls
    // where the path begins. From a page at /v1/items?page=1, a next of "/v2/items" keeps scheme
    // and host and replaces the rest.
    auto scheme = current.find("://");
    auto slash = current.find('/', scheme == std::string::npos ? 0 : scheme + 3);
    return current.substr(0, slash) + next;
  }
  // Other forms, such as "?page=2" or a bare cursor, are not followed; paging ends there.
  return {};
}

}  // namespace

json at_path(const json& value, const std::string& path) {
  const json* cur = &value;
  std::size_t start = 0;
  // For "result.items" the first turn takes "result" and sets start to 7, the second takes "items"
  // and sets it to 12, the length, which ends the loop. Empty parts are skipped, so "a..b" reads
  // like "a.b".
  while (start < path.size()) {
    auto dot = path.find('.', start);
    std::string part = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    start = dot == std::string::npos ? path.size() : dot + 1;
    if (part.empty()) continue;
    // Only objects are stepped into. An array on the way gives null, the same answer as a missing
    // key or a stored null.
    if (!cur->is_object() || !cur->contains(part)) return nullptr;
    cur = &(*cur)[part];
  }
  return *cur;
}

std::vector<std::string> authenticate(const json& record, const Limits& limits) {
  std::vector<std::string> headers = {"Accept: application/json"};
  const std::string token_url = text(record, "tokenUrl"), api_key = text(record, "apiKey");
  if (!api_key.empty()) {
    if (!header_safe(api_key)) throw SyncError("The API key contains a line break.");
    headers.push_back("X-API-Key: " + api_key);
  }
  // Without a token URL the API key is also the bearer token. With one, the key stays in X-API-Key
  // only and Authorization carries the token fetched below.
  if (token_url.empty()) {
    if (!api_key.empty()) headers.push_back("Authorization: Bearer " + api_key);
    return headers;
  }
  // RFC 6749: form body; the client authenticates with HTTP Basic when it has a secret.
  const std::string grant = text(record, "grantType") == "password" ? "password" : "client_credentials";
  const std::string client_id = text(record, "clientId"), secret = text(record, "clientSecret");
  std::vector<std::pair<std::string, std::string>> form = {{"grant_type", grant}};
  if (grant == "password") {
    form.emplace_back("username", text(record, "username"));
    form.emplace_back("password", text(record, "password"));
  }
  if (!text(record, "scope").empty()) form.emplace_back("scope", text(record, "scope"));
  OutboundRequest req;
  req.method = "POST";
  req.url = token_url;
  req.headers = {"Content-Type: application/x-www-form-urlencoded", "Accept: application/json"};
  if (!secret.empty()) {
    req.basic_user = client_id;
    req.basic_password = secret;
  } else if (!client_id.empty()) {
    form.emplace_back("client_id", client_id);  // a public client names itself in the body
  }
  req.body = form_encode(form);
  auto res = send(req, limits);
  const std::string host = host_of(token_url);
  if (!res.ok) throw SyncError("Token request failed: " + res.error);
  if (res.status == 400 || res.status == 401 || res.status == 403)
    throw SyncError("The token endpoint at " + host + " refused the credentials (HTTP " + std::to_string(res.status) + ").");
  if (res.status < 200 || res.status > 299)
    throw SyncError("The token endpoint at " + host + " answered HTTP " + std::to_string(res.status) + ".");
  // Parsing without exceptions yields a discarded value for bad JSON, which is not an object and
  // so ends in the missing-token error.
  json body = json::parse(res.body, nullptr, false);
  std::string token = body.is_object() ? text(body, "access_token") : "";
  if (token.empty() || !header_safe(token))
    throw SyncError("The token endpoint at " + host + " answered without an access token.");
  headers.push_back("Authorization: Bearer " + token);
  return headers;
}

Fetched fetch_endpoint(const json& endpoint, const std::vector<std::string>& auth, bool first_page_only, const Limits& limits) {
  Fetched out;
  // A missing responsePath means "data", while an explicit empty string makes the whole body the
  // records.
  const std::string name = endpoint_name(endpoint), path = endpoint.value("responsePath", std::string("data"));
  std::string method = text(endpoint, "method") == "POST" ? "POST" : "GET";
  std::string url = text(endpoint, "dataUrl");
  if (url.empty()) throw SyncError(name + ": the endpoint has no data URL.");
  std::vector<std::string> headers = auth;
  if (endpoint.contains("headers") && endpoint["headers"].is_array())
    for (const auto& h : endpoint["headers"]) {
      std::string key = h.is_object() ? text(h, "key").empty() ? text(h, "name") : text(h, "key") : "";
      std::string value = h.is_object() ? text(h, "value") : "";
      // A custom header without a name, with a colon in its name or with a line break is left out
      // silently; the call still goes ahead.
      if (!key.empty() && header_safe(key) && header_safe(value) && key.find(':') == std::string::npos)
        headers.push_back(key + ": " + value);
    }
  if (method == "POST") headers.push_back("Content-Type: application/json");
  auto started = std::chrono::steady_clock::now();
  for (std::size_t page = 0; !url.empty(); ++page) {
    // Tested only while a further page is waiting, so a source with exactly 50 pages is not marked
    // truncated.
    if (page == kMaxPages) {
      out.truncated = true;
      break;
    }
    auto res = send({method, url, headers, method == "POST" ? "{}" : "", "", ""}, limits);
    if (!res.ok) throw SyncError(name + ": " + res.error);
    if (res.status < 200 || res.status > 299)
      throw SyncError(name + ": " + host_of(url) + " answered HTTP " + std::to_string(res.status) + ".");
    json body = json::parse(res.body, nullptr, false);
    if (body.is_discarded()) throw SyncError(name + ": the response is not JSON.");
    json records = at_path(body, path);
    // Thrown on later pages too, and the records of earlier pages are then lost with the
    // exception: the caller gets a complete or capped list, or none.
    if (records.is_null())
      throw SyncError(name + ": the response has nothing at \"" + (path.empty() ? std::string("(root)") : path) + "\".");
    // A single value at the path counts as a list of one record.
    if (!records.is_array()) records = json::array({records});
    for (auto& r : records) {
      if (out.records.size() == kMaxRecords) {
        out.truncated = true;
        break;
      }
      out.records.push_back(std::move(r));
    }
    if (first_page_only || out.truncated) break;
    std::string next = next_page(body, url);
    // A page that names itself as the next ends the loop; longer cycles are stopped by the page
    // cap.
    url = next == url ? "" : next;
  }
  out.elapsed_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  return out;
}

std::string record_text(const json& record) {
  if (!record.is_object()) return record.is_string() ? record.get<std::string>() : record.dump();
  std::string out;
  // Strings go in without quotes and other values as JSON. Keys come in the sorted order of the
  // json type: {"name":"Ann","age":3} gives "age: 3; name: Ann".
  for (const auto& [key, value] : record.items())
    out += (out.empty() ? "" : "; ") + key + ": " + (value.is_string() ? value.get<std::string>() : value.dump());
  return out;
}

}  // namespace velmora::integrations
