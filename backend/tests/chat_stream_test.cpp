// POST /api/ai/chat against the real server: the demo workspace of seed-demo, the event stream
// and its order, the JSON reply switch, usage, the refusals before a stream starts, and a client
// that walks away mid-answer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <cmath>
#include <regex>

#include "agent/format.hpp"
#include "api/chat.hpp"
#include "fixture.hpp"

namespace velmora::testing {
namespace {

// Runs chat turns over HTTP and compares what the client receives with what the server stored and
// charged. SetUp seeds a demo workspace, signs in with the password printed by the seeding command
// and keeps the organisation's id for usage queries. ask() sends a turn, parse_stream() turns a
// streamed reply into events, and north_revenue() and tokens_used() supply figures to check them
// against. Settings changed through admin() carry over to later requests in a test, so the order
// of commands and requests matters.
struct Event {
  std::string name;
  json data;
};

// Goes line by line: an event line sets the name and a data line adds an event under it, while
// blank lines match neither. For example, "event: delta" followed by "data: {}" gives one event
// named delta, with prefixes of 7 and 6 characters cut off. A last line without a newline is
// dropped as incomplete, and a payload must be JSON on a single line or parse throws.
std::vector<Event> parse_stream(const std::string& text) {
  std::vector<Event> events;
  std::string name;
  std::size_t pos = 0;
  while (pos < text.size()) {
    auto end = text.find('\n', pos);
    if (end == std::string::npos) break;
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.rfind("event: ", 0) == 0) name = line.substr(7);
    else if (line.rfind("data: ", 0) == 0) events.push_back({name, json::parse(line.substr(6))});
  }
  return events;
}

class ChatStream : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    std::string out;
    ASSERT_EQ(admin({"seed-demo", "demo@example.com"}, &out), 0) << out;
    std::smatch m;
    // The match results point into out, so out has to stay alive and unchanged until the values
    // are copied from them.
    ASSERT_TRUE(std::regex_search(out, m, std::regex("password: +([0-9a-f]+)"))) << out;
    std::smatch o;
    ASSERT_TRUE(std::regex_search(out, o, std::regex("organisation: +([0-9a-f]+)"))) << out;
    org_ = o[1];
    // The token starts empty and signin() has to fill it in; the assertion below stops the test
    // early if it did not.
    demo_ = {"", "demo@example.com", m[1], "", "", ""};
    signin(demo_);
    ASSERT_FALSE(demo_.jwt.empty());
    ASSERT_EQ(admin({"chat", "pace", "0"}), 0);
  }

  // The body is taken by value so that a default question can be added. A message given by the
  // caller is kept even when blank, which the empty-message refusal needs. A null body works too,
  // since assigning a key turns it into an object.
  httplib::Result ask(const TestUser& u, json body) {
    if (!body.contains("message")) body["message"] = "Which region has the most revenue?";
    return post("/api/ai/chat", body, jwt_headers(u));
  }

  /// North's revenue straight from the stored rows, to check the answer against.
  double north_revenue() {
    auto conn = app().db.lease();
    // The inner json_extract yields raw_data as text and the outer one reads a field from it. The
    // cast makes the sum numeric even if Revenue was stored as text, and a row without a Region
    // compares as NULL and stays out.
    auto row = conn->one(
        "SELECT SUM(CAST(json_extract(json_extract(data, '$.raw_data'), '$.Revenue') AS REAL)) FROM documents"
        " WHERE collection = 'integration_data' AND json_extract(json_extract(data, '$.raw_data'), '$.Region') = 'North'");
    return row->real(0);
  }

  std::int64_t tokens_used() {
    auto r = get("/api/ai/usage?organisationId=" + org_, jwt_headers(demo_));
    return body(r)["tokensUsed"].get<std::int64_t>();
  }

  TestUser demo_;
  std::string org_;
};

TEST_F(ChatStream, AgentTurnStreamsItsEventsAndIsStored) {
  auto r = ask(demo_, {{"mode", "agent"}, {"conversationId", nullptr}, {"source", "velmora-agent"}});
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_EQ(r->get_header_value("Content-Type"), "text/event-stream");
  auto events = parse_stream(r->body);
  // Fatal on failure, because the checks below index into the events directly.
  ASSERT_GT(events.size(), 10u);

  std::vector<std::string> order;
  std::string text;
  // Deltas are joined into the answer and left out of order, so the checks on event order do not
  // depend on how many pieces the text was cut into.
  for (const auto& e : events) {
    EXPECT_EQ(e.name, e.data["type"]);  // the event line and the payload agree
    if (e.name == "delta") text += e.data["content"].get<std::string>();
    else order.push_back(e.name);
  }
  EXPECT_EQ(order[0], "thinking");
  EXPECT_EQ(order[1], "session.started");
  EXPECT_EQ(order[2], "plan.created");
  EXPECT_EQ(order[order.size() - 2], "session.completed");
  EXPECT_EQ(order.back(), "complete");
  EXPECT_EQ(events.back().name, "complete");
  // The organisation's step limit reaches the plan.
  EXPECT_EQ(events[2].data["maxIterations"], 6);
  EXPECT_NE(std::find(order.begin(), order.end(), "finding.created"), order.end());
  for (const auto& e : events)
    if (e.name == "tool.progress" && e.data["status"] == "completed") EXPECT_GT(e.data["elapsedMs"].get<double>(), 0.0);

  // The figure comes from the stored rows.
  EXPECT_NE(text.find("1. **North**: " + agent::format_number(north_revenue())), std::string::npos) << text;

  const json& done = events.back().data;
  std::string id = done["conversationId"];
  EXPECT_EQ(id.size(), 20u);
  // The id is announced when the session starts and must be the one the final event repeats.
  EXPECT_EQ(events[1].data["conversationId"], id);
  EXPECT_EQ(done["sources"][0]["name"], "sales-2025");
  EXPECT_TRUE(done["richResponse"]["components"].is_array());
  std::int64_t total = done["usage"]["totalTokens"];
  EXPECT_GT(total, 0);
  // This is the organisation's first turn, so its usage must equal the reported total exactly; a
  // second charge for the same turn would show here.
  EXPECT_EQ(tokens_used(), total);

  // A second turn continues the same conversation; both exchanges are stored in order.
  auto again = ask(demo_, {{"mode", "chat"}, {"conversationId", id}, {"message", "How many orders are there?"}});
  auto second = parse_stream(again->body);
  EXPECT_EQ(second.back().data["conversationId"], id);
  EXPECT_EQ(tokens_used(), total + second.back().data["usage"]["totalTokens"].get<std::int64_t>());
  auto messages = body(get("/api/ai/chat/messages?conversationId=" + id, jwt_headers(demo_)));
  ASSERT_EQ(messages["data"].size(), 2u);
  EXPECT_EQ(messages["data"][0]["query"], "Which region has the most revenue?");
  // The stored answer must be the joined deltas, character for character.
  EXPECT_EQ(messages["data"][0]["answer"], text);
  EXPECT_EQ(messages["data"][0]["usage"]["totalTokens"], total);
  EXPECT_EQ(messages["data"][1]["query"], "How many orders are there?");
  EXPECT_NE(messages["data"][1]["answer"].get<std::string>().find("**300** records"), std::string::npos);
  // The second turn sent no source and another question, yet the conversation keeps the source and
  // name it got from the first.
  auto list = body(get("/api/ai/chat/conversations?source=velmora-agent", jwt_headers(demo_)));
  ASSERT_EQ(list["data"].size(), 1u);
  EXPECT_EQ(list["data"][0]["name"], "Which region has the most revenue?");
}

TEST_F(ChatStream, ChatModeIsOnePassAndTheSwitchGivesOneJsonDocument) {
  auto streamed = parse_stream(ask(demo_, {{"mode", "chat"}})->body);
  // Chat mode has no session, plan, tool or finding events, unlike the agent turn above.
  for (const auto& e : streamed) EXPECT_TRUE(e.name == "thinking" || e.name == "delta" || e.name == "complete") << e.name;

  // Set only after the streamed turn above, since it changes the reply format of the requests that
  // follow.
  ASSERT_EQ(admin({"chat", "reply", "json"}), 0);
  auto r = ask(demo_, {{"mode", "agent"}, {"message", "Summarise the sales data"}});
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_NE(r->get_header_value("Content-Type").find("application/json"), std::string::npos);
  auto doc = body(r);
  EXPECT_NE(doc["answer"].get<std::string>().find("For **Northwind Outfitters**: **sales-2025** (csv) holds 300 records"),
            std::string::npos)
      << doc["answer"];
  EXPECT_EQ(doc["conversationId"].get<std::string>().size(), 20u);
  EXPECT_GT(doc["usage"]["totalTokens"].get<std::int64_t>(), 0);
  EXPECT_TRUE(doc["richResponse"].is_object());
  EXPECT_EQ(admin({"chat", "reply", "yaml"}), 2);
}

TEST_F(ChatStream, RefusalsComeBeforeAnyStream) {
  auto other = signup("other@example.com");
  onboard(other, "Other Co");
  auto theirs = ask(other, {{"mode", "chat"}});
  // A real conversation of another user, so the 404 below comes from ownership and not from an id
  // that never existed.
  std::string their_id = parse_stream(theirs->body).back().data["conversationId"];

  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> admin;
    json body;
    int status;
    const char* code;
  };
  // The cases build on each other, as admin changes are not undone between them. Agent mode stays
  // off and the credits stay used up, so the last case also shows that an injected fault is
  // answered ahead of the credit check. That fault is limited to one use, which its own request
  // spends.
  const std::vector<Case> cases = {
      {"another user's conversation", {}, {{"conversationId", their_id}}, 404, "CONVERSATION_NOT_FOUND"},
      {"speaking for another user", {}, {{"user_id", other.id}}, 403, "FORBIDDEN"},
      {"another organisation", {}, {{"organisationId", "org1"}}, 403, "FORBIDDEN"},
      {"an empty message", {}, {{"message", "  "}}, 400, "MESSAGE_REQUIRED"},
      {"agent mode switched off for free",
       {{"chat", "agent-mode-free", "off"}},
       {{"mode", "agent"}},
       403,
       "AGENT_MODE_REQUIRES_UPGRADE"},
      {"credits used up", {{"usage", org_, "100000"}}, {{"mode", "chat"}}, 402, "AI_CREDITS_EXHAUSTED"},
      {"an injected fault",
       {{"fault", "/api/ai/chat", "503", "UPSTREAM_DOWN", "Try later", "--times", "1"}},
       {},
       503,
       "UPSTREAM_DOWN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& command : c.admin) ASSERT_EQ(admin(command), 0);
    auto r = ask(demo_, c.body);
    EXPECT_EQ(r->status, c.status) << r->body;
    // The reply setting is still the streaming one here, so a JSON content type shows that the
    // refusal came before a stream was opened.
    EXPECT_NE(r->get_header_value("Content-Type").find("application/json"), std::string::npos);
    EXPECT_EQ(body(r)["code"], c.code) << r->body;
    EXPECT_TRUE(body(r)["error"].is_string());
  }
  // None of them started a conversation or cost a token beyond what the admin set.
  EXPECT_TRUE(body(get("/api/ai/chat/conversations", jwt_headers(demo_)))["data"].empty());
  EXPECT_EQ(tokens_used(), 100000);
  EXPECT_EQ(post("/api/ai/chat", {{"message", "hi"}})->status, 401);

  // Chat mode stays open on the free plan without agent mode; a paid plan has agent mode.
  ASSERT_EQ(admin({"usage", org_, "0"}), 0);
  EXPECT_EQ(ask(demo_, {{"mode", "chat"}})->status, 200);
  ASSERT_EQ(admin({"plan", org_, "pro"}), 0);
  EXPECT_EQ(ask(demo_, {{"mode", "agent"}})->status, 200);
}

TEST_F(ChatStream, FilesAreSavedAsASourceUnlessTheTurnIsTemporary) {
  std::string csv = "Store,Visitors\n";
  // Visitors run from 1 to 301, so the sum tells how many rows were used: 301 * 302 / 2 = 45,451
  // for the whole file, and 45,150 without the last row.
  for (int i = 1; i <= 301; ++i) csv += "S" + std::to_string(i) + "," + std::to_string(i) + "\n";
  // Base64 needs 4 characters for every 3 bytes begun, and EVP_EncodeBlock also writes a closing
  // NUL, hence the extra 1. For 4 bytes that is 4 * 2 + 1 = 9. The returned length leaves the NUL
  // out, so the resize trims it to 8.
  std::string b64(4 * ((csv.size() + 2) / 3) + 1, '\0');
  b64.resize(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), reinterpret_cast<const unsigned char*>(csv.data()),
                             static_cast<int>(csv.size())));
  json files = json::array({{{"name", "footfall.csv"}, {"mimeType", "text/csv"}, {"base64", b64}},
                            {{"name", "memo.pdf"}, {"mimeType", "application/pdf"}, {"base64", "JVBERi0="}}});
  auto stored = [this](const std::string& sql) {
    auto conn = app().db.lease();
    return conn->one(sql)->text(0);
  };
  const std::string count_footfall =
      "SELECT COUNT(*) FROM documents WHERE collection = 'integration_data' AND json_extract(data, '$.data_type') = 'footfall'";

  // Used once: answered from all 301 rows, nothing kept.
  ASSERT_EQ(admin({"chat", "reply", "json"}), 0);
  auto once = body(ask(demo_, {{"message", "What are the total visitors?"}, {"files", files}, {"temporary", true}}));
  EXPECT_NE(once["answer"].get<std::string>().find("**45,451** over 301 records"), std::string::npos) << once["answer"];
  EXPECT_EQ(stored(count_footfall), "0");

  // Kept: stored like a file import (300 rows and a summary), then answered from the stored rows.
  auto kept = body(ask(demo_, {{"message", "What are the total visitors?"}, {"files", files}}));
  std::string answer = kept["answer"];
  // Searching backwards from position 0 can match only at the start, so this tests that the answer
  // begins with the notice.
  EXPECT_EQ(answer.rfind("Saved **footfall.csv** as the data source footfall (300 of 301 rows stored).\n"
                         "**memo.pdf** was not saved",
                         0),
            0u)
      << answer;
  EXPECT_NE(answer.find("**45,150** over 300 records"), std::string::npos) << answer;
  EXPECT_NE(answer.find("The source has 301 rows, of which 300 are stored"), std::string::npos) << answer;
  // 300 data rows plus one summary record; that this equals the file's 301 rows is a coincidence.
  EXPECT_EQ(stored(count_footfall), "301");
  // The label counts rows from 1 and _rowIndex from 0, so Row 4 carries index 3.
  EXPECT_EQ(stored("SELECT json_extract(data, '$.label') || '|' || json_extract(data, '$.endpoint_id') || '|' ||"
                   " json_extract(json_extract(data, '$.raw_data'), '$._rowIndex') FROM documents"
                   " WHERE json_extract(data, '$.label') = 'footfall - Row 4'"),
            "footfall - Row 4|csv_footfall.csv|3");
  EXPECT_EQ(stored("SELECT json_extract(json_extract(data, '$.raw_data'), '$.note') FROM documents"
                   " WHERE json_extract(data, '$.label') = 'footfall - Summary (301 total rows)'"),
            "Truncated. Showing 300 of 301 rows.");
  // The new source leads the registry; the demo's own stays behind it.
  auto settings = body(get("/api/settings?userId=" + demo_.id + "&organisationId=" + org_ + "&settingKey=integrations_config",
                           jwt_headers(demo_)));
  // The setting's value is itself JSON held in a string, so it needs a second parse.
  json registry = json::parse(settings["documents"][0]["setting_value"].get<std::string>());
  ASSERT_EQ(registry.size(), 2u);
  EXPECT_EQ(registry[0]["name"], "footfall");
  EXPECT_EQ(registry[0]["type"], "csv");
  EXPECT_EQ(registry[1]["name"], "sales-2025");
}

TEST_F(ChatStream, AClientThatLeavesMidStreamFreesItsWorker) {
  // A slow pace keeps the answer streaming for many seconds unless the server notices.
  ASSERT_EQ(admin({"chat", "pace", "200"}), 0);
  // A plain socket lets the test read part of the answer and then hang up at a moment of its
  // choosing.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::string payload = json{{"message", "Summarise the sales data"}, {"mode", "agent"}}.dump();
  std::string request =
      "POST /api/ai/chat HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
      "X-Appwrite-JWT: " +
      demo_.jwt + "\r\nContent-Length: " + std::to_string(payload.size()) + "\r\n\r\n" + payload;
  ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  std::string seen;
  char buf[4096];
  // Waits for the first piece of answer text, so the hang-up falls inside the stream. The search
  // covers everything received so far because the marker may be split across two reads.
  while (seen.find("event: delta") == std::string::npos) {
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    ASSERT_GT(n, 0) << seen;
    seen.append(buf, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(api::chat::active_streams(), 1);
  ::close(fd);

  auto left = std::chrono::steady_clock::now();
  // The server notices the closed socket in its own time, so the count is polled for up to 3
  // seconds. Waiting for it to reach 0 also means the turn has ended before storage and usage are
  // checked.
  while (api::chat::active_streams() > 0 && std::chrono::steady_clock::now() - left < std::chrono::seconds(3))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(api::chat::active_streams(), 0);
  // The cut-off turn is neither stored nor charged.
  EXPECT_TRUE(body(get("/api/ai/chat/conversations", jwt_headers(demo_)))["data"].empty());
  EXPECT_EQ(tokens_used(), 0);
}

}  // namespace
}  // namespace velmora::testing
