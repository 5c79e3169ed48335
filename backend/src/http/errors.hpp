#pragma once
// A failure a handler throws; the server turns it into the error body of the part that was
// called: Appwrite's {message, code, type} under /v1, the API's {error, code} under /api.
#include <stdexcept>
#include <string>

namespace velmora::http {

class HttpError : public std::runtime_error {
 public:
  /// status: the HTTP status; type: Appwrite's error type (e.g. "user_unauthorized");
  /// code: the API's short upper-case code (e.g. "UNAUTHORIZED"), may be empty.
  HttpError(int status, std::string message, std::string type = {}, std::string code = {})
      : std::runtime_error(message), status(status), type(std::move(type)), code(std::move(code)) {}
  int status;
  std::string type;
  std::string code;
};

inline HttpError bad_request(std::string message, std::string type = "general_argument_invalid",
                             std::string code = "BAD_REQUEST") {
  return HttpError(400, std::move(message), std::move(type), std::move(code));
}
inline HttpError unauthorized(std::string message = "Unauthorized", std::string type = "user_unauthorized") {
  return HttpError(401, std::move(message), std::move(type), "UNAUTHORIZED");
}
inline HttpError forbidden(std::string message) { return HttpError(403, std::move(message), "user_unauthorized", "FORBIDDEN"); }
inline HttpError not_found(std::string message, std::string type = "general_route_not_found") {
  return HttpError(404, std::move(message), std::move(type), "NOT_FOUND");
}
inline HttpError conflict(std::string message, std::string type = "document_already_exists") {
  return HttpError(409, std::move(message), std::move(type), "CONFLICT");
}

}  // namespace velmora::http
