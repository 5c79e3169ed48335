// What the server does around the route groups: CORS, error forms, the body limit, HTTPS with
// its own certificate, and the files it keeps in the data directory.
#include <sys/stat.h>

#include "fixture.hpp"
#include "tls/cert.hpp"

namespace velmora::testing {
namespace {

class Server : public BackendTest {
 protected:
  void configure(Config& c) override {
    c.allow_origins.push_back("http://127.0.0.1:4000");
    c.max_body_bytes = 64 * 1024;
  }
};

TEST_F(Server, CorsAnswersOnlyKnownOrigins) {
  for (const std::string origin : {"velmora://localhost", "http://localhost:5173", "http://127.0.0.1:4000"}) {
    auto pre = client()->Options("/v1/account", {{"Origin", origin},
                                                 {"Access-Control-Request-Method", "GET"},
                                                 {"Access-Control-Request-Headers", "x-appwrite-project,x-fallback-cookies"}});
    ASSERT_TRUE(pre);
    EXPECT_EQ(pre->status, 204);
    EXPECT_EQ(pre->get_header_value("Access-Control-Allow-Origin"), origin);
    EXPECT_EQ(pre->get_header_value("Access-Control-Allow-Credentials"), "true");
    EXPECT_NE(pre->get_header_value("Access-Control-Allow-Headers").find("x-fallback-cookies"), std::string::npos);

    auto r = post("/v1/account/sessions/email", {{"email", "x@example.com"}, {"password", "whatever12"}}, {{"Origin", origin}});
    EXPECT_EQ(r->get_header_value("Access-Control-Allow-Origin"), origin);
    EXPECT_NE(r->get_header_value("Access-Control-Expose-Headers").find("X-Fallback-Cookies"), std::string::npos);
  }
  auto foreign = get("/api/settings", {{"Origin", "https://evil.example"}});
  EXPECT_FALSE(foreign->has_header("Access-Control-Allow-Origin"));
  auto pre = client()->Options("/api/settings", {{"Origin", "https://evil.example"}});
  EXPECT_FALSE(pre->has_header("Access-Control-Allow-Origin"));
}

TEST_F(Server, ErrorsInTheFormOfEachPart) {
  auto v1 = get("/v1/nothing-here");
  EXPECT_EQ(v1->status, 404);
  EXPECT_EQ(body(v1)["code"], 404);
  EXPECT_TRUE(body(v1)["type"].is_string());
  EXPECT_TRUE(body(v1)["message"].is_string());
  auto api = get("/api/nothing-here");
  EXPECT_EQ(api->status, 404);
  EXPECT_TRUE(body(api)["error"].is_string());

  auto bad_json = client()->Post("/v1/account", "{not json", "application/json");
  EXPECT_EQ(bad_json->status, 400);
  EXPECT_EQ(body(bad_json)["code"], 400);
}

TEST_F(Server, AnswersWithGzipRatherThanBrotli) {
  // Brotli at its best quality costs more than making a small answer; gzip is used instead.
  const std::pair<std::string, std::string> cases[] = {
      {"gzip, deflate, br", "gzip"}, {"br;q=1.0, gzip;q=0.8", "gzip"}, {"br", ""}, {"deflate, br", ""}};
  for (const auto& [accepted, used] : cases) {
    auto r = get("/v1/nothing-here", {{"Accept-Encoding", accepted}});
    ASSERT_TRUE(r) << accepted;
    EXPECT_EQ(r->get_header_value("Content-Encoding"), used) << accepted;
    EXPECT_EQ(body(r)["code"], 404) << accepted;
  }
}

TEST_F(Server, RefusesOversizedBodies) {
  auto u = signup("ann@example.com");
  std::string big(80 * 1024, 'x');
  auto r = post("/api/settings", {{"userId", u.id}, {"settingKey", "k"}, {"settingValue", big}}, jwt_headers(u));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 413);
  auto small =
      post("/api/settings", {{"userId", u.id}, {"settingKey", "k"}, {"settingValue", std::string(1000, 'x')}}, jwt_headers(u));
  EXPECT_EQ(small->status, 200);
}

// A write the disk has no room for answers 507 and says so, rather than a bare 500.
TEST_F(Server, AFullDiskAnswers507) {
  auto u = signup("ann@example.com");
  {
    // Every pooled connection may grow the file no further (what a full disk does to SQLite).
    std::vector<store::Lease> leases;
    for (int i = 0; i < 16; ++i) leases.push_back(app().db.lease());
    for (auto& l : leases) {
      auto pages = l->one("PRAGMA page_count")->integer(0);
      l->one("PRAGMA max_page_count = " + std::to_string(pages));
    }
  }
  auto r =
      post("/api/settings", {{"userId", u.id}, {"settingKey", "k"}, {"settingValue", std::string(60000, 'x')}}, jwt_headers(u));
  EXPECT_EQ(r->status, 507) << r->body;
  EXPECT_EQ(body(r)["code"], "INSUFFICIENT_STORAGE");
  EXPECT_NE(body(r)["error"].get<std::string>().find("disk is full"), std::string::npos);
  EXPECT_EQ(get("/v1/account", session_headers(u))->status, 200);  // reads go on
}

TEST_F(Server, SecretsAreReadableOnlyByTheUser) {
  struct stat st {};
  ASSERT_EQ(stat((data_dir() / "jwt.secret").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_GE(app().jwt_secret.size(), 32u);
  // A second start keeps the secret, so tokens survive a restart.
  Config again = app().config;
  EXPECT_EQ(open_app(again)->jwt_secret, app().jwt_secret);
}

TEST(Tls, ServesHttpsWithItsOwnCertificate) {
  char pattern[] = "/tmp/velmora-tls-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  std::filesystem::path dir = pattern;
  Config config;
  config.data_dir = dir;
  config.port = 0;
  config.log_requests = false;
  auto app = open_app(config);
  auto server = std::make_unique<http::Server>(*app, api::mount_routes);
  int port = server->bind();
  ASSERT_GT(port, 0);
  std::thread thread([&] { server->run(); });
  while (!server->running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));

  struct stat st {};
  ASSERT_EQ(stat((dir / "server.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Trusting exactly server.crt and checking the name "localhost" must succeed.
  httplib::SSLClient c("localhost", port);
  c.set_ca_cert_path((dir / "server.crt").c_str());
  c.enable_server_certificate_verification(true);
  auto r = c.Get("/v1/account", {{"X-Appwrite-Project", app->config.project_id}});
  ASSERT_TRUE(r) << httplib::to_string(r.error());
  EXPECT_EQ(r->status, 401);
  // So must the address 127.0.0.1, which the certificate names too.
  httplib::SSLClient by_ip("127.0.0.1", port);
  by_ip.set_ca_cert_path((dir / "server.crt").c_str());
  by_ip.enable_server_certificate_verification(true);
  EXPECT_TRUE(by_ip.Get("/v1/account"));

  server->stop();
  thread.join();
  auto before = std::filesystem::last_write_time(dir / "server.crt");
  tls::ensure_certificate(dir);  // kept, not replaced
  EXPECT_EQ(std::filesystem::last_write_time(dir / "server.crt"), before);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace velmora::testing
