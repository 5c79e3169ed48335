// The typed tables follow every write to the stored rows: an answer after a row is added,
// changed or deleted (through the documents API, a file import or plain SQL) gives the new
// figure, never the one of the rows as they were at the first answer.
#include "agent/analyst.hpp"
#include "agent/workspace.hpp"
#include "fixture.hpp"
#include "sources/file_import.hpp"

namespace velmora::testing {
namespace {

class TypedSources : public BackendTest {
 protected:
  std::string total(const TestUser& u, const std::string& org) {
    auto conn = app().db.lease();
    auto w = agent::load_workspace(*conn, u.id, org, false);
    agent::TurnInput in;
    in.question = "What is the total revenue?";
    in.sources = w.sources;
    return agent::run_turn(in, [](const json&) { return true; }).answer;
  }
  httplib::Result add(const TestUser& u, const std::string& org, const std::string& id, const json& raw) {
    json data = {{"integration_id", "sync_orders"}, {"endpoint_id", "orders"}, {"data_type", "orders"},
                 {"organisation_id", org},          {"raw_data", raw.dump()},  {"record_key", id}};
    return post(documents_path("integration_data"), {{"documentId", id}, {"data", data}}, session_headers(u));
  }
};

TEST_F(TypedSources, AnswersFollowEveryWrite) {
  auto ann = signup("ann@example.com"), bob = signup("bob@example.com");
  auto org = onboard(ann, "Acme"), other = onboard(bob, "Other");
  ASSERT_EQ(add(ann, org, "r1", {{"Region", "North"}, {"Revenue", "1,000"}})->status, 201);
  ASSERT_EQ(add(ann, org, "r2", {{"Region", "South"}, {"Revenue", 250}})->status, 201);
  ASSERT_EQ(add(bob, other, "x1", {{"Region", "North"}, {"Revenue", 99999}})->status, 201);
  EXPECT_NE(total(ann, org).find("1,250"), std::string::npos) << total(ann, org);

  struct Step {
    const char* what;
    std::function<void()> write;
    const char* figure;
  };
  std::vector<Step> steps = {
      {"a row added",
       [&] {
         ASSERT_EQ(add(ann, org, "r3", {{"Region", "East"}, {"Revenue", "(50)"}})->status, 201);
       },
       "1,200"},
      {"a row changed",
       [&] {
         json raw = {{"Region", "North"}, {"Revenue", "2,000"}};
         auto r = patch(documents_path("integration_data") + "/r1", {{"data", {{"raw_data", raw.dump()}}}}, session_headers(ann));
         ASSERT_EQ(r->status, 200) << r->body;
       },
       "2,200"},
      {"a row deleted",
       [&] { app().db.lease()->exec("DELETE FROM documents WHERE collection = 'integration_data' AND id = 'r2'"); }, "1,950"},
      {"a new field on a later row",
       [&] {
         ASSERT_EQ(add(ann, org, "r4", {{"Channel", "Online"}, {"Revenue", 50}, {"Region", "West"}})->status, 201);
       },
       "2,000"},
  };
  for (const auto& s : steps) {
    s.write();
    auto answer = total(ann, org);
    EXPECT_NE(answer.find(s.figure), std::string::npos) << s.what << ": " << answer;
  }
  // The other organisation's row never counted, and its own answer is its own.
  EXPECT_NE(total(bob, other).find("99,999"), std::string::npos);

  // A file imported after the first answers is a source of its own, with its rows typed.
  auto conn = app().db.lease();
  sources::Table t{"north.csv", {"Region", "Revenue"}, {{"North", "10"}, {"North", "5.5"}}};
  sources::import_table(*conn, app().config, ann.id, org, t);
  auto w = agent::load_workspace(*conn, ann.id, org, false);
  ASSERT_EQ(w.sources.size(), 2u);
  agent::Workbench bench(w.sources);
  EXPECT_DOUBLE_EQ(bench.stats(1, "Revenue").sum, 15.5);
  EXPECT_DOUBLE_EQ(bench.stats(0, "Revenue").sum, 2000);
}

TEST_F(TypedSources, FieldNamesAndValuesNeverReachTheSqlText) {
  auto ann = signup("ann@example.com");
  auto org = onboard(ann, "Acme");
  const std::string field = "Reg\"ion'); DROP TABLE documents; --", value = "North'); DELETE FROM documents; --";
  ASSERT_EQ(add(ann, org, "h1", {{field, value}, {"Revenue", 7}})->status, 201);
  ASSERT_EQ(add(ann, org, "h2", {{field, "South"}, {"Revenue", 3}})->status, 201);
  auto conn = app().db.lease();
  auto w = agent::load_workspace(*conn, ann.id, org, false);
  ASSERT_EQ(w.sources.size(), 1u);
  agent::Workbench bench(w.sources);
  auto groups = bench.by_group(0, field, "Revenue", agent::Agg::sum);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].group, value);
  EXPECT_DOUBLE_EQ(groups[0].value, 7);
  auto kept = bench.narrow(0, {{field, agent::Filter::Op::not_in, {value}}});
  EXPECT_DOUBLE_EQ(bench.stats(kept, "Revenue").sum, 3);
  EXPECT_EQ(bench.profile(0).columns.front().name, field);
  EXPECT_EQ(conn->one("SELECT COUNT(*) FROM documents WHERE collection = 'integration_data'")->integer(0), 2);
}

}  // namespace
}  // namespace velmora::testing
