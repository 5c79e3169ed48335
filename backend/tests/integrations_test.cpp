// The sync jobs against an outside system run by the test on loopback: both OAuth grants, the
// API key, pages, each limit, stored rows and whose they are, secrets at rest, and the audit log.
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "fixture.hpp"
#include "knowledge/knowledge.hpp"
#include "sources/table.hpp"

namespace velmora::testing {
namespace {

// These values are also searched for in replies and in the database bytes, so they must be
// distinctive enough not to occur there by chance.
constexpr const char* kSecret = "s3cret-client-value";
constexpr const char* kPassword = "pw-of-the-api-user";
constexpr const char* kToken = "tok-123";

// A small HTTP server on its own thread, playing the outside system. The constructor returns once
// the server runs or its wait of about a second is over, and the destructor stops it and joins the
// thread. Records reach it through url(), as the port differs from run to run.
class Outside {
 public:
  Outside() {
    server_.Post("/token", [this](const httplib::Request& req, httplib::Response& res) {
      // The token request carries its fields as a form body, not as JSON, so they are parsed like
      // a query string.
      httplib::Params form;
      httplib::detail::parse_query_text(req.body, form);
      auto field = [&](const char* k) { return form.count(k) ? form.find(k)->second : std::string(); };
      // Kept so that a test can see which scope was sent. It is written on the server's thread and
      // read by the test after the call that caused the request has returned.
      last_scope = field("scope");
      std::string basic = req.get_header_value("Authorization");
      // The client credentials grant is checked by its Basic header alone, the password grant by
      // its form fields alone, and any other grant type is refused.
      bool ok = field("grant_type") == "client_credentials"
                    ? basic == "Basic Y2lkOnMzY3JldC1jbGllbnQtdmFsdWU="  // cid:kSecret
                    : field("grant_type") == "password" && field("username") == "api-user" && field("password") == kPassword;
      res.status = ok ? 200 : 401;
      res.set_content(
          ok ? std::string(R"({"access_token":")") + kToken + R"(","token_type":"Bearer"})" : R"({"error":"invalid_client"})",
          "application/json");
    });
    server_.Post("/slow-token", [](const httplib::Request&, httplib::Response& res) {
      // Three times the 500 ms limit that the failure test sets, so the caller gives up well
      // before this answer.
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      res.set_content(R"({"access_token":"late"})", "application/json");
    });
    server_.Get("/orders", [](const httplib::Request& req, httplib::Response& res) {
      // Either the token handed out by /token or the fixed API key opens this endpoint.
      bool authed = req.get_header_value("Authorization") == std::string("Bearer ") + kToken ||
                    req.get_header_value("X-API-Key") == "key-1";
      if (!authed) return void(res.status = 401);
      int page = req.has_param("page") ? std::stoi(req.get_param_value("page")) : 1;
      json data = json::array();
      // Page 1 gives O100 to O119 and page 2 gives O200 to O204, so following the pages yields 20
      // + 5 = 25 records with distinct ids.
      for (int i = 0; i < (page == 1 ? 20 : 5); ++i)
        data.push_back({{"orderId", "O" + std::to_string(page * 100 + i)}, {"region", i % 2 ? "North" : "South"}, {"total", 10}});
      // The link to the next page is a relative path, which the client must resolve against the
      // endpoint's address; null ends the paging.
      json body = {{"data", data}, {"next", page == 1 ? json("/orders?page=2") : json(nullptr)}};
      res.set_content(body.dump(), "application/json");
    });
    server_.Post("/nested", [](const httplib::Request&, httplib::Response& res) {
      // The rows sit two levels down, to be reached with the path "result.items". This endpoint
      // asks for no credentials.
      res.set_content(R"({"result":{"items":[{"sku":"A"},{"sku":"B"}]}})", "application/json");
    });
    server_.Get("/huge", [](const httplib::Request&, httplib::Response& res) {
      // Leading blanks are valid JSON, so the body would parse to an empty list; only its size of
      // 50 MiB can make the job fail.
      res.set_content(std::string(50u * 1024u * 1024u, ' ') + "[]", "application/json");
    });
    server_.Get("/to-ftp", [](const httplib::Request&, httplib::Response& res) {
      // Sends the client from an http address to another scheme, so the scheme has to be checked
      // after a redirect too.
      res.status = 302;
      res.set_header("Location", "ftp://127.0.0.1/orders");
    });
    // Binding comes before the thread starts, so the port is known by the time url() is first
    // used.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Waits up to 500 * 2 ms for the server to run, so that requests and stop() meet a running
    // server.
    for (int i = 0; i < 500 && !server_.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ~Outside() {
    // stop() makes the listening call return, without which join() would wait forever. The join is
    // needed because destroying a thread that is still joinable ends the program.
    server_.stop();
    thread_.join();
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::string last_scope;

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

class Integrations : public BackendTest {
 protected:
  // Builds an integration that works as it stands, with the client credentials grant and one
  // orders endpoint; each test overrides only what it is about.
  json record(const std::string& id, json overrides, const std::string& data_path = "/orders") {
    json r = {{"id", id},
              {"name", "Shop " + id},
              {"type", "custom"},
              {"grantType", "client_credentials"},
              {"tokenUrl", outside_.url("/token")},
              {"clientId", "cid"},
              {"clientSecret", kSecret},
              {"apiKey", ""},
              {"username", ""},
              {"password", ""},
              {"scope", "orders.read"},
              {"endpoints", json::array({{{"id", "ep1"},
                                          {"label", "Orders"},
                                          {"dataUrl", outside_.url(data_path)},
                                          {"method", "GET"},
                                          {"headers", json::array()},
                                          {"dataType", "orders"},
                                          {"responsePath", "data"}}})},
              {"enabled", true}};
    // An argument of {} arrives as null, and merging a null patch would replace the whole record
    // with null, hence the check. A merge patch joins objects but replaces arrays whole, so an
    // override of "endpoints" must spell out the complete list.
    if (overrides.is_object()) r.merge_patch(overrides);
    return r;
  }
  // The list is stored as one setting value, so every save replaces the previous registry, and a
  // test needing several integrations must send them together.
  void save_registry(const TestUser& u, const std::string& org, const json& list) {
    auto r = post("/api/settings",
                  {{"userId", u.id}, {"organisationId", org}, {"settingKey", "integrations_config"}, {"settingValue", list}},
                  jwt_headers(u));
    ASSERT_EQ(r->status, 200) << r->body;
  }
  httplib::Result call(const TestUser& u, const std::string& job, const std::string& id) {
    return post("/api/integrations/" + job, {{"integrationId", id}}, jwt_headers(u));
  }
  // Counts in the database itself rather than through the API, so the jobs' own figures can be
  // checked against what was really written.
  std::int64_t stored_rows(const std::string& org, const std::string& integration) {
    auto conn = app().db.lease();
    return conn
        ->one(
            "SELECT COUNT(*) FROM documents WHERE collection = 'integration_data' AND organisation_id = ?"
            " AND json_extract(data, '$.integration_id') = ?",
            {org, integration})
        ->integer(0);
  }
  Outside outside_;
};

TEST_F(Integrations, GrantsPagesAndStoredRows) {
  auto u = signup("ann@example.com");
  auto org = onboard(u, "Acme");
  // The client secret is emptied, so only the username and password can earn the token.
  json password =
      record("pw", {{"grantType", "password"}, {"clientSecret", ""}, {"username", "api-user"}, {"password", kPassword}});
  // With no token address there is no token request, and the key itself must open /orders.
  json api_key = record("key", {{"tokenUrl", ""}, {"clientSecret", ""}, {"apiKey", "key-1"}});
  json nested = record("nested", {}, "/nested");
  // Changed on the finished record, because an override would have to repeat the entire endpoint.
  nested["endpoints"][0]["method"] = "POST";
  nested["endpoints"][0]["responsePath"] = "result.items";
  save_registry(u, org, json::array({record("cc", {}), password, api_key, nested}));

  auto test = call(u, "test", "cc");
  ASSERT_EQ(test->status, 200) << test->body;
  EXPECT_EQ(body(test)["results"][0]["endpoint"], "Orders");
  EXPECT_EQ(body(test)["results"][0]["rows"], 20);  // the first page only
  EXPECT_EQ(outside_.last_scope, "orders.read");
  EXPECT_EQ(stored_rows(org, "cc"), 0);  // a test stores nothing

  // A sync follows the pages, unlike the test job above: 20 + 5 rows for the three order
  // integrations, and 2 for the nested one.
  for (const auto& [id, expected] : {std::pair{"cc", 25}, std::pair{"pw", 25}, std::pair{"key", 25}, std::pair{"nested", 2}}) {
    auto sync = call(u, "sync", id);
    ASSERT_EQ(sync->status, 200) << id << ": " << sync->body;
    auto result = body(sync)["results"][0];
    EXPECT_TRUE(result["ok"].get<bool>()) << id << ": " << sync->body;
    EXPECT_EQ(result["stored"], expected) << id;
    EXPECT_EQ(stored_rows(org, id), expected) << id;
  }
  // Fetching again replaces the rows instead of counting every record twice.
  ASSERT_EQ(call(u, "sync", "cc")->status, 200);
  EXPECT_EQ(stored_rows(org, "cc"), 25);
  auto conn = app().db.lease();
  auto row = conn->one(
      "SELECT data FROM documents WHERE collection = 'integration_data' AND json_extract(data, '$.integration_id') = 'cc'"
      " ORDER BY seq LIMIT 1");
  json doc = json::parse(row->text(0));
  EXPECT_EQ(doc["endpoint_id"], "ep1");
  EXPECT_EQ(doc["organisation_id"], org);
  EXPECT_EQ(doc["synced_at"].get<std::string>().back(), 'Z');
  // raw_data is JSON text inside the JSON document, so it is parsed a second time. The lowest seq
  // holds the first record of page 1, numbered 1 * 100 + 0.
  EXPECT_EQ(json::parse(doc["raw_data"].get<std::string>())["orderId"], "O100");

  // The analyst answers over the synced records like over an imported table.
  ASSERT_EQ(admin({"chat", "reply", "json"}), 0);
  ASSERT_EQ(admin({"chat", "pace", "0"}), 0);
  save_registry(u, org, json::array({record("cc", {})}));
  auto answer = post("/api/ai/chat", {{"message", "How many orders are there?"}, {"mode", "chat"}}, jwt_headers(u));
  EXPECT_NE(body(answer)["answer"].get<std::string>().find("25"), std::string::npos) << answer->body;
}

TEST_F(Integrations, FailuresSayWhyWithoutSecrets) {
  auto u = signup("ann@example.com");
  auto org = onboard(u, "Acme");
  struct Case {
    json record;
    std::string expected;
  };
  // Each record fails at a different stage: the token request, the path to the rows, the size of
  // the body, the redirect, and the address itself. The last has no token address, so nothing can
  // fail before its file URL is looked at.
  const std::vector<Case> cases = {
      {record("wrong", {{"clientSecret", "not-the-secret"}}), "refused the credentials (HTTP 401)"},
      {record("path", {{"endpoints",
                        {{{"id", "e"},
                          {"label", "Orders"},
                          {"dataUrl", outside_.url("/orders")},
                          {"method", "GET"},
                          {"responsePath", "items"}}}}}),
       "nothing at \"items\""},
      {record("huge", {}, "/huge"), "sent more than 10 MB"},
      {record("ftp", {}, "/to-ftp"), "not http or https"},
      {record("file", {{"tokenUrl", ""}, {"endpoints", {{{"id", "e"}, {"dataUrl", "file:///etc/passwd"}}}}}),
       "Only http and https"},
  };
  json list = json::array();
  // All records go into one registry, since a save replaces the one before it.
  for (const auto& c : cases) list.push_back(c.record);
  save_registry(u, org, list);
  for (const auto& c : cases) {
    std::string id = c.record["id"];
    // The two run as a sync carry their error in the endpoint's result entry; the others fail the
    // whole test call with 502 and a top-level error.
    auto r = call(u, id == "path" || id == "huge" ? "sync" : "test", id);
    std::string text = id == "path" || id == "huge" ? body(r)["results"][0].value("error", "") : body(r).value("error", "");
    if (id != "path" && id != "huge") EXPECT_EQ(r->status, 502) << id;
    EXPECT_NE(text.find(c.expected), std::string::npos) << id << ": " << r->body;
    // Both the wrong secret of the first record and the right one of the others must stay out of
    // the reply, including any text passed on from the outside system.
    EXPECT_EQ(r->body.find("not-the-secret"), std::string::npos) << id;
    EXPECT_EQ(r->body.find(kSecret), std::string::npos) << id;
  }
  EXPECT_EQ(call(u, "test", "nope")->status, 404);

  // The time limit is a setting, so the slow token endpoint need not keep the test waiting long.
  ASSERT_EQ(admin({"integration-limits", "500", std::to_string(10 * 1024 * 1024)}), 0);
  save_registry(u, org, json::array({record("slow", {{"tokenUrl", outside_.url("/slow-token")}})}));
  auto slow = call(u, "test", "slow");
  EXPECT_EQ(slow->status, 502);
  EXPECT_NE(body(slow).value("error", "").find("did not answer in time"), std::string::npos) << slow->body;
}

TEST_F(Integrations, RowsAndSecretsStayWithTheirOwners) {
  auto ann = signup("ann@example.com");
  auto acme = onboard(ann, "Acme");
  auto bob = signup("bob@example.com");
  onboard(bob, "Bobco");
  save_registry(ann, acme, json::array({record("cc", {})}));
  ASSERT_EQ(call(ann, "sync", "cc")->status, 200);

  // Bob can neither run Ann's integration nor read its rows.
  EXPECT_EQ(call(bob, "sync", "cc")->status, 404);
  // The query names Ann's organisation outright, so an empty answer cannot come from Bob merely
  // having asked for his own rows.
  httplib::Params params{{"queries[0]", json{{"method", "equal"}, {"attribute", "organisation_id"}, {"values", {acme}}}.dump()}};
  auto rows = client()->Get(documents_path("integration_data"), params, session_headers(bob));
  EXPECT_TRUE(rows->status == 403 || body(rows)["documents"].empty()) << rows->body;

  // The secret is sealed in the database file and its journal, and opened only for Ann.
  std::string stored;
  // A recent write may still sit only in the write-ahead log, so both files are searched.
  for (const char* suffix : {"", "-wal"}) {
    std::ifstream in(data_dir() / (std::string("velmora.db") + suffix), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    stored += s.str();
  }
  EXPECT_EQ(stored.find(kSecret), std::string::npos);
  // Finding the prefix shows that the bytes read do hold sealed values, which gives weight to the
  // missing secret above.
  EXPECT_NE(stored.find("enc:v1:"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat((data_dir() / "secrets.key").c_str(), &st), 0);
  // Only the permission bits are compared: read and write for the owner, nothing for group or
  // others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto mine = body(get("/api/settings?userId=" + ann.id + "&settingKey=integrations_config", jwt_headers(ann)));
  // The setting comes back as JSON text within the document, so it needs a parse of its own.
  json value = json::parse(mine["documents"][0]["setting_value"].get<std::string>());
  EXPECT_EQ(value[0]["clientSecret"], kSecret);
}

TEST_F(Integrations, KnowledgeSyncAndAuditLog) {
  auto u = signup("ann@example.com");
  auto org = onboard(u, "Acme");
  save_registry(u, org, json::array({record("cc", {})}));
  auto kb = post("/api/integrations/sync-knowledge", {{"integrationId", "cc"}, {"organisationId", org}}, jwt_headers(u));
  ASSERT_EQ(kb->status, 200) << kb->body;
  EXPECT_EQ(body(kb)["created"], 25);
  EXPECT_EQ(body(kb)["failed"], 0);
  EXPECT_EQ(body(kb)["total"], 25);
  // The organisation may be left out. This second run also prepares the check below that syncing
  // again does not add another document.
  ASSERT_EQ(post("/api/integrations/sync-knowledge", {{"integrationId", "cc"}}, jwt_headers(u))->status, 200);
  {
    // The block gives the leased connection back before the requests that follow.
    auto conn = app().db.lease();
    auto hits = knowledge::search(*conn, org, "order O105");
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits[0].document_name, "Shop cc - Orders.md");
    // All 25 records of both runs ended up in a single document, named after the integration and
    // its endpoint.
    EXPECT_EQ(knowledge::list_documents(*conn, org, knowledge::first_dataset(*conn, u.id), 10).size(), 1u);
  }

  for (const char* action : {"integration.config_save", "integration.enable"})
    ASSERT_EQ(post("/api/agent/audit",
                   {{"action", action}, {"resource", "Shop cc"}, {"summary", "Integration enabled"}, {"status", "completed"}},
                   jwt_headers(u))
                  ->status,
              201);
  auto log = body(get("/api/agent/audit?limit=1", jwt_headers(u)));
  ASSERT_EQ(log["data"].size(), 1u);
  // With a limit of 1 the newest entry comes back, which is the second of the two just posted.
  EXPECT_EQ(log["data"][0]["action"], "integration.enable");
  EXPECT_FALSE(log["data"][0]["occurred_at"].get<std::string>().empty());
  // Exactly the two posted entries; the knowledge syncs above have added none to this list.
  EXPECT_EQ(body(get("/api/agent/audit", jwt_headers(u)))["data"].size(), 2u);
  auto bob = signup("bob@example.com");
  onboard(bob, "Bobco");
  EXPECT_TRUE(body(get("/api/agent/audit", jwt_headers(bob)))["data"].empty());
  // An entry without an action is refused.
  EXPECT_EQ(post("/api/agent/audit", {{"resource", "x"}}, jwt_headers(u))->status, 400);
}

}  // namespace
}  // namespace velmora::testing
