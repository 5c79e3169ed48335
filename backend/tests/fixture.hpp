#pragma once
// Integration-test fixture: a fresh data directory, the real server on an ephemeral loopback
// port (plain HTTP) on its own thread, joined in teardown. Helpers sign users up and in through
// the same HTTP paths the interface uses.
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "admin/admin.hpp"
#include "api/routes.hpp"
#include "app/app.hpp"
#include "http/server.hpp"
#include "store/documents.hpp"

namespace velmora::testing {

using nlohmann::json;

struct TestUser {
  std::string id;
  std::string email;
  std::string password;
  std::string session;  // the session secret, as the SDK keeps it
  std::string session_id;
  std::string jwt;
};

class BackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/velmora-backend-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    data_dir_ = pattern;
    Config config;
    config.data_dir = data_dir_;
    config.http = true;
    config.port = 0;
    config.log_requests = false;
    configure(config);
    app_ = open_app(config);
    server_ = std::make_unique<http::Server>(*app_, api::mount_routes);
    port_ = server_->bind();
    ASSERT_GT(port_, 0);
    thread_ = std::thread([this] { server_->run(); });
    for (int i = 0; i < 500 && !server_->running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(server_->running());
  }

  void TearDown() override {
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
    app_.reset();
    std::error_code ec;
    std::filesystem::remove_all(data_dir_, ec);
  }

  /// Override to change the server's settings before it starts.
  virtual void configure(Config&) {}

  App& app() { return *app_; }
  int port() const { return port_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }

  /// A client that sends the project header, as the SDK does.
  std::unique_ptr<httplib::Client> client() {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", port_);
    c->set_default_headers({{"X-Appwrite-Project", app_->config.project_id}});
    c->set_keep_alive(false);
    return c;
  }

  static json body(const httplib::Result& r) {
    if (!r) return json();
    return json::parse(r->body, nullptr, false);
  }

  httplib::Result post(const std::string& path, const json& payload, httplib::Headers headers = {}) {
    return client()->Post(path, headers, payload.dump(), "application/json");
  }
  httplib::Result patch(const std::string& path, const json& payload, httplib::Headers headers = {}) {
    return client()->Patch(path, headers, payload.dump(), "application/json");
  }
  httplib::Result get(const std::string& path, httplib::Headers headers = {}) { return client()->Get(path, headers); }

  /// The headers of a signed-in SDK: its session in X-Fallback-Cookies.
  httplib::Headers session_headers(const TestUser& u) const {
    json cookies = {{"a_session_" + app_->config.project_id, u.session}};
    return {{"X-Fallback-Cookies", cookies.dump()}};
  }
  static httplib::Headers jwt_headers(const TestUser& u) { return {{"X-Appwrite-JWT", u.jwt}}; }

  /// Creates an account, signs in and fetches a JWT.
  TestUser signup(const std::string& email, const std::string& password = "correct-horse-1") {
    TestUser u{"", email, password, "", "", ""};
    auto created = post("/v1/account", {{"userId", "unique()"}, {"email", email}, {"password", password}, {"name", "Test"}});
    EXPECT_TRUE(created && created->status == 201) << (created ? created->body : "no answer");
    u.id = body(created).value("$id", "");
    signin(u);
    return u;
  }

  void signin(TestUser& u) {
    auto s = post("/v1/account/sessions/email", {{"email", u.email}, {"password", u.password}});
    EXPECT_TRUE(s && s->status == 201) << (s ? s->body : "no answer");
    if (!s) return;
    auto cookies = json::parse(s->get_header_value("X-Fallback-Cookies"), nullptr, false);
    u.session = cookies.is_object() ? cookies.value("a_session_" + app_->config.project_id, "") : "";
    u.session_id = body(s).value("$id", "");
    auto j = post("/v1/account/jwts", json::object(), session_headers(u));
    EXPECT_TRUE(j && j->status == 201) << (j ? j->body : "no answer");
    u.jwt = body(j).value("jwt", "");
  }

  std::string documents_path(const std::string& collection) const {
    return "/v1/databases/" + app_->config.database_id + "/collections/" + collection + "/documents";
  }

  /// Onboarding as the interface does it: an organisation with a client-chosen id, then the
  /// owner membership. Returns the organisation id.
  std::string onboard(const TestUser& u, const std::string& company) {
    std::string org = "org" + std::to_string(++counter_);
    auto o =
        post(documents_path("organisations"),
             {{"documentId", org}, {"data", {{"name", company}, {"email", u.email}, {"plan", "free"}, {"status", "active"}}}},
             session_headers(u));
    EXPECT_TRUE(o && o->status == 201) << (o ? o->body : "no answer");
    auto m = post(
        documents_path("user_organisations"),
        {{"documentId", "unique()"},
         {"data",
          {{"user_id", u.id}, {"organisation_id", org}, {"email", u.email}, {"organisation_name", company}, {"role", "owner"}}}},
        session_headers(u));
    EXPECT_TRUE(m && m->status == 201) << (m ? m->body : "no answer");
    return org;
  }

  /// Runs an admin command in-process against this server's data directory.
  int admin(std::vector<std::string> args, std::string* output = nullptr) {
    args.insert(args.begin(), {"--data", data_dir_.string()});
    std::ostringstream out, err;
    int rc = velmora::admin::run(args, out, err);
    if (output) *output = out.str() + err.str();
    return rc;
  }

 private:
  std::filesystem::path data_dir_;
  std::unique_ptr<App> app_;
  std::unique_ptr<http::Server> server_;
  std::thread thread_;
  int port_ = 0;
  int counter_ = 0;
};

}  // namespace velmora::testing
