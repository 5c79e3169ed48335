#pragma once
// Reads one request off a connection, whole, within the connection limits: the head within
// its time limit, the body within the size limit however it is framed (Content-Length or
// chunked), counted while it arrives. What the router gets is the same request re-framed with
// a Content-Length, so no body is ever left behind on the connection.
#include <string>
#include <vector>

#include "http/limits.hpp"
#include "http/socket.hpp"

namespace velmora::http {

struct ReadRequest {
  enum class Outcome { request, closed, reject } outcome = Outcome::closed;
  std::string bytes;   // request: the re-framed request
  bool close = false;  // the client asked to close, or spoke HTTP/1.0
  int status = 0;      // reject: the status to answer before closing
  std::string message;
  std::string method, path;
  std::vector<std::pair<std::string, std::string>> headers;  // as far as they were read
};

class RequestReader {
 public:
  RequestReader(Socket& socket, const ConnectionLimits& limits, std::size_t max_body)
      : socket_(socket), limits_(limits), max_body_(max_body) {}

  /// The next request. `first`: the connection's first (no idle wait before it).
  ReadRequest next(bool first);

 private:
  /// More bytes into the buffer before the deadline; false at close, error or deadline
  /// (`timed_out` tells which).
  bool fill(Clock::time_point deadline, bool& timed_out);
  bool read_body(ReadRequest& r, std::size_t length, Clock::time_point start, std::string& body);
  bool read_chunked(ReadRequest& r, Clock::time_point start, std::string& body);
  bool read_line(ReadRequest& r, Clock::time_point start, std::string& line);
  Clock::time_point body_deadline(Clock::time_point start, std::size_t bytes) const;

  Socket& socket_;
  const ConnectionLimits& limits_;
  std::size_t max_body_;
  std::string buffer_;  // bytes read past the last request (a pipelined next one)
};

}  // namespace velmora::http
