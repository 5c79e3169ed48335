#pragma once
// What every route group gets: the settings the server was started with and the database.
// Nothing that the admin command can change is cached here; handlers read it per request.
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "http/limits.hpp"
#include "store/db.hpp"

namespace velmora {

struct Config {
  std::filesystem::path data_dir;
  std::string host = "127.0.0.1";
  int port = 8443;  // 0 picks a free port (tests)
  bool http = false;
  std::vector<std::string> allow_origins = {"velmora://localhost", "http://localhost:5173"};
  std::string project_id = VELMORA_PROJECT_ID;
  std::string database_id = VELMORA_DATABASE_ID;
  std::size_t max_body_bytes = 32u * 1024u * 1024u;
  bool log_requests = true;
  int parent_pid = 0;  // --parent: stop once this process is no longer the parent (0: never)
  http::ConnectionLimits limits;
};

struct App {
  explicit App(Config config);
  Config config;
  store::Database db;
  /// HS256 key of the API tokens, read from DATA/jwt.secret (created on first start, 0600).
  std::string jwt_secret;
};

/// Creates the data directory, the JWT secret and the database, and migrates the schema.
std::unique_ptr<App> open_app(Config config);

/// Parses the server's command line; throws std::invalid_argument with a usage text.
Config parse_server_args(const std::vector<std::string>& args);

/// Project and database ids from a deployment file (the --deployment option).
void apply_deployment_file(Config& config, const std::filesystem::path& file);

}  // namespace velmora
