/*
 * Turns request bodies into checked JSON values and writes JSON and error answers back. Text from
 * outside goes through within_depth before the parser sees it, and send_error picks one of two
 * error shapes by the request's path. Checks that fail throw HttpError, which the server's
 * exception handler turns into an answer through send_error.
 */
#include "http/json.hpp"

#include <ctime>

namespace velmora::http {

// Brackets inside strings do not count, and an escaped quote does not end a string. With limit 1,
// "[[1]]" fails at the second bracket, where depth reaches 2; unbalanced text may pass and is left
// for the parser to reject.
bool within_depth(std::string_view text, int limit) {
  int depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return true;
}

// Too deep and malformed text both come back discarded, so the caller tests is_discarded() instead
// of catching.
json parse_limited(std::string_view text, int limit) {
  if (!within_depth(text, limit)) return json(json::value_t::discarded);
  return json::parse(text, nullptr, false);
}

void check_size(const json& value, std::size_t max_bytes, const std::string& what) {
  // Invalid UTF-8 is replaced here because a strict dump would throw.
  if (value.dump(-1, ' ', false, json::error_handler_t::replace).size() <= max_bytes) return;
  throw HttpError(413, what + " is larger than the limit of " + std::to_string(max_bytes / 1024) + " KB.",
                  "storage_file_size_exceeded", "TOO_LARGE");
}

json body_object(const httplib::Request& req) {
  if (req.body.empty()) return json::object();
  // Checked apart from the parse so that the client gets TOO_DEEP, not a plain syntax refusal.
  if (!within_depth(req.body))
    throw bad_request("The request body nests JSON deeper than " + std::to_string(kMaxJsonDepth) + " levels.",
                      "general_argument_invalid", "TOO_DEEP");
  json body = json::parse(req.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) throw bad_request("The request body is not a JSON object.");
  return body;
}

void send_json(httplib::Response& res, const json& body, int status) {
  res.status = status;
  res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
}

// "/v1" and "/v1/x" match, "/v1x" does not.
bool is_appwrite_path(const std::string& path) { return path == "/v1" || path.rfind("/v1/", 0) == 0; }

void send_appwrite_error(httplib::Response& res, int status, const std::string& type, const std::string& message) {
  send_json(res,
            {{"message", message}, {"code", status}, {"type", type.empty() ? "general_unknown" : type}, {"version", "1.7.4"}},
            status);
}

void send_api_error(httplib::Response& res, int status, const std::string& message, const std::string& code) {
  json body = {{"error", message}};
  if (!code.empty()) body["code"] = code;
  send_json(res, body, status);
}

void send_error(const httplib::Request& req, httplib::Response& res, const HttpError& e) {
  if (is_appwrite_path(req.path)) send_appwrite_error(res, e.status, e.type, e.what());
  else send_api_error(res, e.status, e.what(), e.code);
}

std::string require_string(const json& body, const char* field) {
  auto it = body.find(field);
  if (it == body.end() || !it->is_string()) throw bad_request(std::string("Param \"") + field + "\" is not optional.");
  return it->get<std::string>();
}

std::string optional_string(const json& body, const char* field, std::string fallback) {
  auto it = body.find(field);
  // Missing and null both mean the fallback; another type is still a 400.
  if (it == body.end() || it->is_null()) return fallback;
  if (!it->is_string()) throw bad_request(std::string("Invalid `") + field + "` param: must be a string.");
  return it->get<std::string>();
}

std::string iso_time(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  // 1700000000123 ms splits into 1700000000 s and 123 ms, giving 2023-11-14T22:13:20.123+00:00.
  auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  char out[80];
  std::snprintf(out, sizeof out, "%s.%03d+00:00", buf, static_cast<int>(ms % 1000));
  return out;
}

std::int64_t unix_now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace velmora::http
