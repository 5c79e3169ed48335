#pragma once
// A small outside system for trying integrations locally: an OAuth 2 token endpoint (client
// credentials and password grants) and a paged orders endpoint, on loopback. Its credentials
// are made at start and printed, never built in.
#include <httplib.h>

#include <string>
#include <thread>

namespace velmora::integrations {

struct DemoCredentials {
  std::string client_id = "velmora-demo";
  std::string client_secret;  // random when empty
  std::string username = "demo";
  std::string password;  // random when empty
  std::string api_key;   // random when empty
};

class DemoApi {
 public:
  explicit DemoApi(DemoCredentials credentials);
  ~DemoApi();
  /// Listens on 127.0.0.1 (0: a free port) on its own thread; returns the port.
  int start(int port);
  void stop();
  const DemoCredentials& credentials() const { return credentials_; }

  static constexpr int kOrders = 45;
  static constexpr int kPageSize = 20;

 private:
  bool authorised(const httplib::Request& req) const;
  DemoCredentials credentials_;
  std::string token_;
  httplib::Server server_;
  std::thread thread_;
};

}  // namespace velmora::integrations
