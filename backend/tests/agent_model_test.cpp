// The analyst behind an OpenAI-compatible endpoint: a fake one on loopback, written here, scripts
// the model's side (streamed and one-shot replies, tool calls with good and bad arguments, a tool
// that does not exist, a model that never answers) and records what the analyst sent it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <thread>

#include "agent/analyst.hpp"

using namespace velmora::agent;
using nlohmann::json;

namespace {

// Rows are JSON texts whose cells are strings, revenue with grouping commas included, so a figure
// is right only if "2,300" is read as 2300. The last field is the row count and must match the
// rows pushed below. Totals to check against: North 3,300, South 1,900, West 300.
Source sales() {
  Source s{"file_sales", "sales", "csv", {}, 4};
  for (auto [region, revenue] : std::vector<std::pair<std::string, std::string>>{
           {"North", "1,000"}, {"North", "2,300"}, {"South", "1,900"}, {"West", "300"}})
    s.rows.push_back(json{{"Date", "2025-03-01"}, {"Region", region}, {"Revenue", revenue}}.dump());
  return s;
}

// Server-sent events: each chunk is a data line ended by a blank line, and the [DONE] marker
// closes the stream.
std::string sse(const std::vector<json>& chunks) {
  std::string out;
  for (const auto& c : chunks) out += "data: " + c.dump() + "\n\n";
  return out + "data: [DONE]\n\n";
}

// One piece of a streamed tool call. Only the first piece carries the id and name; later ones pass
// empty strings, which leaves those fields out, and are tied to the first by their index.
json tool_call_chunk(int index, const std::string& id, const std::string& name, const std::string& args) {
  json f = {{"arguments", args}};
  if (!name.empty()) f["name"] = name;
  json tc = {{"index", index}, {"function", f}};
  if (!id.empty()) tc["id"] = id, tc["type"] = "function";
  return {{"choices", json::array({{{"index", 0}, {"delta", {{"tool_calls", json::array({tc})}}}}})}};
}
json text_chunk(const std::string& text) { return {{"choices", json::array({{{"index", 0}, {"delta", {{"content", text}}}}})}}; }

// The fake endpoint: answers each request with the next scripted reply and keeps the requests.
class FakeModel {
 public:
  struct Scripted {
    std::string body;
    std::string type = "text/event-stream";
    int delay_ms = 0;
  };
  // The port is bound before the thread starts, so url() is valid as soon as the constructor
  // returns. The handler runs on the server's threads and shares the script position and the
  // records with the test.
  explicit FakeModel(std::vector<Scripted> script) : script_(std::move(script)) {
    server_.Post("/v1/chat/completions", [this](const httplib::Request& req, httplib::Response& res) {
      Scripted s;
      {
        std::lock_guard lock(m_);
        requests.push_back(json::parse(req.body));
        auth.push_back(req.get_header_value("Authorization"));
        // Once the script is used up, further requests get an empty JSON object instead of reading
        // past the end.
        s = next_ < script_.size() ? script_[next_++] : Scripted{"{}", "application/json"};
      }
      // Slept after the lock is released, so a slow reply does not hold up the recording of
      // another request.
      if (s.delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(s.delay_ms));
      res.set_content(s.body, s.type);
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  // The server has to stop before the join, since the thread is inside its listening loop;
  // destroying a thread that was not joined would end the program.
  ~FakeModel() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }
  // Written under the lock by the handler; the tests read both lists without it, after ask has
  // returned.
  std::vector<json> requests;
  std::vector<std::string> auth;

 private:
  std::vector<Scripted> script_;
  std::size_t next_ = 0;
  std::mutex m_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
};

struct Turn {
  std::vector<json> events;
  TurnOutput out;
  // Events of one type in the order they were sent, so an index into the result is the position
  // among its own kind.
  std::vector<json> of(const std::string& type) const {
    std::vector<json> v;
    for (const auto& e : events)
      if (e["type"] == type) v.push_back(e);
    return v;
  }
};

// Runs a whole turn against the fake endpoint and keeps each event beside the final output. The
// time limit is a parameter so that one test can make it shorter than the scripted delay.
Turn ask(const FakeModel& fake, const std::string& question, int timeout_ms = 5000) {
  TurnInput in;
  in.question = question;
  in.mode = "agent";
  in.conversation_id = "c";
  in.workspace = {"Northwind", "Outdoor gear."};
  in.sources = {sales()};
  in.model = ModelEndpoint{fake.url(), "fake-model", "sk-test", std::chrono::milliseconds(timeout_ms)};
  Turn t;
  t.out = run_turn(in, [&](const json& e) {
    t.events.push_back(e);
    return true;
  });
  return t;
}

// The tool result the analyst sent back in the request after the tool call.
json tool_result(const FakeModel& fake, std::size_t request) {
  // A tool message holds its result as JSON text inside a string, hence the second parse. The
  // first such message is returned, or null if there is none; a request number that was never
  // reached throws.
  for (const auto& m : fake.requests.at(request)["messages"])
    if (m["role"] == "tool") return json::parse(m["content"].get<std::string>());
  return nullptr;
}

}  // namespace

TEST(AgentModel, StreamedToolCallsRunTheSqlToolsAndTheTextStreams) {
  // Usage arrives in a chunk with no choices, so reading it must not depend on a first choice. The
  // two requests add up: 120 + 200 = 320 prompt tokens and 30 + 12 = 42 completion tokens.
  json usage = {{"choices", json::array()}, {"usage", {{"prompt_tokens", 120}, {"completion_tokens", 30}}}};
  json usage2 = {{"choices", json::array()}, {"usage", {{"prompt_tokens", 200}, {"completion_tokens", 12}}}};
  // The arguments are cut in the middle of the key "group", so neither piece is valid JSON alone
  // and they have to be joined before parsing.
  FakeModel fake({{sse({tool_call_chunk(0, "call_1", "aggregate_by_group", "{\"source\":\"sales\",\"gr"),
                        tool_call_chunk(0, "", "", "oup\":\"Region\",\"measure\":\"Revenue\"}"), usage})},
                  {sse({text_chunk("North leads "), text_chunk("with 3,300."), usage2})}});
  auto t = ask(fake, "Which region sells most?");
  ASSERT_TRUE(t.out.finished);
  EXPECT_EQ(t.out.answer, "North leads with 3,300.");
  ASSERT_EQ(t.of("plan.created").size(), 1u);
  EXPECT_EQ(t.of("plan.created")[0]["tools"], json::array({"measure_statistics", "aggregate_by_group", "trend_over_time"}));
  ASSERT_EQ(t.of("tool_start").size(), 1u);
  EXPECT_EQ(t.of("tool_start")[0]["tool"], "aggregate_by_group");
  EXPECT_EQ(t.of("tool_complete")[0]["success"], true);
  EXPECT_EQ(t.of("delta").size(), 2u);
  EXPECT_EQ(t.events.back()["type"], "session.completed");
  EXPECT_EQ(t.out.prompt_tokens, 320);
  EXPECT_EQ(t.out.completion_tokens, 42);
  // What the model was given: the context, the profile, the tools, the key, and the figures by SQL.
  ASSERT_EQ(fake.requests.size(), 2u);
  EXPECT_EQ(fake.auth[0], "Bearer sk-test");
  EXPECT_EQ(fake.requests[0]["model"], "fake-model");
  std::string system = fake.requests[0]["messages"][0]["content"];
  EXPECT_NE(system.find("Northwind"), std::string::npos);
  EXPECT_NE(system.find("Revenue [number]"), std::string::npos);
  // Request 1 is the one sent after the tool ran. North is 1,000 + 2,300 = 3,300 over 2 records.
  json groups = tool_result(fake, 1)["groups"];
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0], (json{{"group", "North"}, {"value", 3300.0}, {"records", 2}}));
  EXPECT_EQ(t.out.sources[0]["name"], "sales");
}

TEST(AgentModel, OneShotRepliesBadArgumentsAndUnknownToolsGoBackToTheModel) {
  // Wraps a complete message as a one-shot reply, where the text sits under "message" and not
  // under "delta".
  auto message = [](json m) { return json{{"choices", json::array({{{"index", 0}, {"message", m}}})}}.dump(); };
  // Four calls in one reply: a text column used as a measure, a tool that does not exist, a valid
  // filtered sum (South 1,900 + West 300 = 2,200) and arguments that do not parse. The failures
  // around the valid call must not stop it.
  json calls = json::array(
      {{{"id", "a"},
        {"type", "function"},
        {"function", {{"name", "measure_statistics"}, {"arguments", "{\"source\":\"sales\",\"measure\":\"Region\"}"}}}},
       {{"id", "b"}, {"type", "function"}, {"function", {{"name", "drop_tables"}, {"arguments", "{}"}}}},
       {{"id", "c"},
        {"type", "function"},
        {"function",
         {{"name", "measure_statistics"},
          {"arguments",
           "{\"source\":\"sales\",\"measure\":\"Revenue\",\"filters\":[{\"column\":\"Region\","
           "\"op\":\"not_equals\",\"value\":\"North\"}]}"}}}},
       {{"id", "d"}, {"type", "function"}, {"function", {{"name", "trend_over_time"}, {"arguments", "not json"}}}}});
  FakeModel fake({{message({{"role", "assistant"}, {"content", nullptr}, {"tool_calls", calls}}), "application/json"},
                  {message({{"role", "assistant"}, {"content", "Outside the North: 2,200."}}), "application/json"}});
  auto t = ask(fake, "Revenue outside the North?");
  ASSERT_TRUE(t.out.finished);
  EXPECT_EQ(t.out.answer, "Outside the North: 2,200.");
  ASSERT_EQ(t.out.tool_results.size(), 4u);
  EXPECT_EQ(t.out.tool_results[0]["ok"], false);
  EXPECT_NE(t.out.tool_results[0]["error"].get<std::string>().find("Region is not a number column"), std::string::npos);
  EXPECT_NE(t.out.tool_results[1]["error"].get<std::string>().find("unknown tool drop_tables"), std::string::npos);
  EXPECT_EQ(t.out.tool_results[2]["result"]["sum"], 2200.0);
  EXPECT_EQ(t.out.tool_results[3]["ok"], false);
  // Every call's result, errors included, went back with its call id.
  std::vector<std::string> ids;
  for (const auto& m : fake.requests.at(1)["messages"])
    if (m["role"] == "tool") ids.push_back(m["tool_call_id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c", "d"}));
  // Index 1 is the second call, so progress events follow the order of the calls and report
  // failures too.
  EXPECT_EQ(t.of("tool.progress")[1]["ok"], false);
  // No usage reported: the estimate counts instead of nothing.
  EXPECT_GT(t.out.prompt_tokens, 0);
}

TEST(AgentModel, AModelThatDoesNotAnswerInTimeIsSaidSo) {
  // The reply is held for 1,500 ms against a limit of 300 ms, so the limit runs out first. The
  // turn still has to finish with a plain sentence and its closing event.
  FakeModel fake({{sse({text_chunk("late")}), "text/event-stream", 1500}});
  auto t = ask(fake, "Total revenue?", 300);
  ASSERT_TRUE(t.out.finished);
  EXPECT_EQ(t.out.answer, "I couldn't finish this answer: the model did not answer in time.");
  EXPECT_EQ(t.events.back()["type"], "session.completed");
}
