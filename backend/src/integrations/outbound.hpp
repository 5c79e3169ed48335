#pragma once
// Calls to outside systems at user-given addresses, through libcurl, within fixed limits:
// http and https only (redirects too), a few redirects, a time limit and a response-size cap.
// Error texts name the host and the HTTP status, never the address's query, headers or body.
#include <cstddef>
#include <string>
#include <vector>

namespace velmora::integrations {

struct Limits {
  long timeout_ms = 15000;
  long connect_timeout_ms = 5000;
  std::size_t max_bytes = 10u * 1024u * 1024u;
  long max_redirects = 3;
};

struct OutboundRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
  std::string basic_user, basic_password;  // HTTP Basic when basic_user is set
};

struct OutboundResponse {
  bool ok = false;  // a response arrived within the limits (any status)
  long status = 0;
  std::string body;
  std::string error;  // why there is no response, fit to show the user
};

OutboundResponse send(const OutboundRequest& request, const Limits& limits = {});

/// "host" of an address, for messages.
std::string host_of(const std::string& url);

/// application/x-www-form-urlencoded
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields);

}  // namespace velmora::integrations
