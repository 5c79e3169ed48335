/*
 * Turns the command line into a Config, and a Config into an App with its folder, signing secret
 * and migrated database. Parsing comes first and does not touch the data folder; open_app then
 * creates the folder before the App, because the database and the secret both live in it. The
 * schema is migrated before the App is returned, so no handler meets an older one. Failures leave
 * as exceptions.
 */
#include "app/app.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "auth/random.hpp"
#include "store/migrations.hpp"

namespace velmora {

namespace {

std::string read_or_create_secret(const std::filesystem::path& file) {
  // O_EXCL lets only one process create the file. A later start gets EEXIST and reads the existing
  // secret below, so tokens signed earlier still verify after a restart.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    std::string secret = auth::random_hex(32);
    bool ok = ::write(fd, secret.data(), secret.size()) == static_cast<ssize_t>(secret.size());
    ::close(fd);
    int written_errno = errno;
    if (!ok) throw std::runtime_error("cannot write " + file.string() + ": " + store::describe_file_problem(file, written_errno));
    return secret;
  }
  if (errno != EEXIST)
    throw std::runtime_error("cannot create " + file.string() + ": " + store::describe_file_problem(file, errno));
  std::ifstream in(file);
  std::string secret;
  // Only the first line counts, without its newline. Under 32 characters the start fails rather
  // than going on with a short key.
  std::getline(in, secret);
  if (secret.size() < 32) throw std::runtime_error(file.string() + " does not hold a usable secret");
  return secret;
}

}  // namespace

// config is declared before db and so is built first. The path must come from the member, as cfg
// has been moved from by then.
App::App(Config cfg) : config(std::move(cfg)), db(config.data_dir / "velmora.db") {}

std::unique_ptr<App> open_app(Config config) {
  std::filesystem::create_directories(config.data_dir);
  ::chmod(config.data_dir.c_str(), 0700);
  auto app = std::make_unique<App>(std::move(config));
  app->jwt_secret = read_or_create_secret(app->config.data_dir / "jwt.secret");
  auto conn = app->db.lease();
  store::migrate(*conn);
  return app;
}

void apply_deployment_file(Config& config, const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) throw std::invalid_argument("cannot read the deployment file " + file.string());
  auto doc = nlohmann::json::parse(in, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) throw std::invalid_argument(file.string() + " is not a JSON object");
  // A key missing from the file keeps the id already in config.
  config.project_id = doc.value("projectId", config.project_id);
  config.database_id = doc.value("databaseId", config.database_id);
}

Config parse_server_args(const std::vector<std::string>& args) {
  static const char* usage =
      "usage: velmora-backend --data DIR [--port 8443] [--http] [--allow-origin ORIGIN ...]"
      " [--deployment FILE] [--max-body BYTES] [--quiet] [--parent PID]\n"
      "       velmora-backend admin --data DIR <command> ...   (velmora-backend admin help)";
  Config config;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw std::invalid_argument(a + " needs a value\n" + usage);
      // Moves the loop's own index, so a value is not read as an option: for "--port 8080 --http",
      // i goes from 0 to 1 here and the loop goes on at 2.
      return args[++i];
    };
    if (a == "--data") config.data_dir = value();
    else if (a == "--port") config.port = std::stoi(value());
    else if (a == "--http") config.http = true;
    else if (a == "--quiet") config.log_requests = false;
    else if (a == "--allow-origin") {
      // Extra origins add to the defaults: the app and the development server always work.
      config.allow_origins.push_back(value());
    } else if (a == "--deployment") apply_deployment_file(config, value());
    else if (a == "--max-body") config.max_body_bytes = std::stoull(value());
    else if (a == "--parent") config.parent_pid = std::stoi(value());
    else if (a == "--help" || a == "-h") throw std::invalid_argument(usage);
    else throw std::invalid_argument("unknown option " + a + "\n" + usage);
  }
  if (config.data_dir.empty()) throw std::invalid_argument(std::string("--data is required\n") + usage);
  if (config.port < 0 || config.port > 65535) throw std::invalid_argument("--port out of range");
  if (config.parent_pid < 0) throw std::invalid_argument("--parent must be a process id");
  return config;
}

}  // namespace velmora
