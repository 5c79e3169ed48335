#pragma once
// How long and how much a connection may take before the server gives up on it.
#include <cstddef>

namespace velmora::http {

struct ConnectionLimits {
  int header_timeout_ms = 10000;      // the request line and headers, from their first byte
  int body_timeout_ms = 10000;        // the body, plus the time it takes at the rate below
  std::size_t min_body_rate = 65536;  // bytes per second a body must keep up
  int tls_handshake_timeout_ms = 10000;
  int idle_timeout_ms = 30000;   // a kept-alive connection between requests
  int write_timeout_ms = 30000;  // any one answer's bytes reaching the client
  std::size_t max_header_bytes = 65536;
  int max_connections = 4096;  // beyond this a new connection gets 503 at once
};

}  // namespace velmora::http
