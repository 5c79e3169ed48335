#pragma once
// Small helpers shared by every route group: JSON bodies in and out, error bodies, times.
#include <httplib.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "http/errors.hpp"

namespace velmora::http {

using nlohmann::json;

/// How deep arrays and objects may nest in JSON from outside (bodies, tokens, queries, stored
/// rows): deep enough for any real value, far too shallow for a recursive copy or dump to
/// exhaust a thread's stack.
constexpr int kMaxJsonDepth = 64;

/// Whether the JSON text nests no deeper than the limit; a scan, no parse.
bool within_depth(std::string_view text, int limit = kMaxJsonDepth);
/// Parses JSON text from outside: discarded when invalid or nested deeper than the limit.
json parse_limited(std::string_view text, int limit = kMaxJsonDepth);
/// 413 naming the limit when the JSON text of `value` is longer than `max_bytes`.
void check_size(const json& value, std::size_t max_bytes, const std::string& what);

/// The request body as a JSON object; 400 when it is not one (or nests deeper than the limit).
/// An empty body reads as {}.
json body_object(const httplib::Request& req);

void send_json(httplib::Response& res, const json& body, int status = 200);

/// Which error form a path answers with.
bool is_appwrite_path(const std::string& path);

/// {message, code, type, version} — what the Appwrite SDK reads into AppwriteException.
void send_appwrite_error(httplib::Response& res, int status, const std::string& type, const std::string& message);
/// {error, code?} — what the Velmora API request layer reads into ApiError.
void send_api_error(httplib::Response& res, int status, const std::string& message, const std::string& code = {});
/// The form that suits the request's path.
void send_error(const httplib::Request& req, httplib::Response& res, const HttpError& e);

/// Required and optional string fields of a JSON body.
std::string require_string(const json& body, const char* field);
std::string optional_string(const json& body, const char* field, std::string fallback = {});

/// ISO 8601 with milliseconds in UTC, the way Appwrite writes $createdAt.
std::string iso_time(std::chrono::system_clock::time_point t = std::chrono::system_clock::now());
std::int64_t unix_now();

}  // namespace velmora::http
