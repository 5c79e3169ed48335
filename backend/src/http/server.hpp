#pragma once
// The HTTP(S) server around the route groups: CORS, the project check of the Appwrite part,
// injected faults, the body size limit, error bodies and one log line per request, over the
// connection engine (engine.hpp) that holds slow and idle clients without blocking others.
#include <httplib.h>

#include <functional>
#include <memory>

#include "app/app.hpp"
#include "http/engine.hpp"

namespace velmora::http {

/// Puts the route groups on the server; the app decides which (api::mount_routes in the program).
using MountRoutes = std::function<void(httplib::Server&, App&)>;

class Server {
 public:
  /// Creates the certificate in the data directory first unless the app runs with --http.
  Server(App& app, const MountRoutes& mount);
  ~Server();
  /// Binds to the configured host and port (port 0: a free one) and returns the port.
  int bind();
  /// Serves until stop(); call bind() first.
  bool run();
  void stop();
  bool running() const { return server_->running(); }
  httplib::Server& raw() { return *server_; }

 private:
  void install(const MountRoutes& mount);
  App& app_;
  std::unique_ptr<Engine> server_;
};

/// Whether an Origin header value may read our answers.
bool origin_allowed(const Config& config, const std::string& origin);

}  // namespace velmora::http
