#pragma once
// Small helpers shared by every route group: JSON bodies in and out, error bodies, times.
#include <httplib.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "http/errors.hpp"

namespace velmora::http {

using nlohmann::json;

/// The request body as a JSON object; 400 when it is not one. An empty body reads as {}.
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
