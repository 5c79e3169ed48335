// The typed tables follow every write to the stored rows: an answer after a row is added,
// changed or deleted (through the documents API, a file import or plain SQL) gives the new
// figure, never the one of the rows as they were at the first answer.
#include "agent/analyst.hpp"
#include "agent/column_cache.hpp"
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

// The workbench reads stored sources from columns cached in memory across turns. A cached
// column must never answer for rows that have since changed, nor for another database made
// at the same path with rows of the same shape.
TEST_F(TypedSources, CachedColumnsNeverOutliveTheirRows) {
  auto ann = signup("ann@example.com");
  auto org = onboard(ann, "Acme");
  ASSERT_EQ(add(ann, org, "c1", {{"Region", "North"}, {"Day", "2025-01-05"}, {"Revenue", 10}})->status, 201);
  ASSERT_EQ(add(ann, org, "c2", {{"Region", "South"}, {"Day", "2025-02-05"}, {"Revenue", 4}})->status, 201);
  struct Figures {
    double north, january, total;
  };
  auto figures = [&] {
    auto conn = app().db.lease();
    agent::Workbench bench(agent::load_workspace(*conn, ann.id, org, false).sources);
    Figures f{0, 0, bench.stats(0, "Revenue").sum};
    for (const auto& g : bench.by_group(0, "Region", "Revenue", agent::Agg::sum))
      if (g.group == "North") f.north = g.value;
    auto periods = bench.by_period(0, "Day", "Revenue", agent::Agg::sum, agent::Grain::month);
    if (!periods.empty() && periods.front().label == "2025-01") f.january = periods.front().value;
    return f;
  };
  auto first = figures();
  EXPECT_DOUBLE_EQ(first.north, 10);
  EXPECT_DOUBLE_EQ(first.january, 10);
  auto reads = agent::column_cache_reads();
  figures();
  EXPECT_EQ(agent::column_cache_reads(), reads) << "an unchanged source is answered from the cache";

  json raw = {{"Region", "North"}, {"Day", "2025-01-09"}, {"Revenue", 25}};
  ASSERT_EQ(
      patch(documents_path("integration_data") + "/c2", {{"data", {{"raw_data", raw.dump()}}}}, session_headers(ann))->status,
      200);
  auto after = figures();
  EXPECT_DOUBLE_EQ(after.north, 35);
  EXPECT_DOUBLE_EQ(after.january, 35);
  EXPECT_DOUBLE_EQ(after.total, 35);
  EXPECT_GT(agent::column_cache_reads(), reads);

  // A database made anew at the same path, its source with the same id and the same number
  // of writes, holds other figures.
  auto again = [&](double revenue) {
    Config config;
    config.data_dir = data_dir() / "again";
    std::vector<agent::GroupValue> groups;
    {
      auto fresh = open_app(config);
      auto conn = fresh->db.lease();
      json data = {{"integration_id", "sync_orders"},
                   {"endpoint_id", "orders"},
                   {"organisation_id", "o1"},
                   {"raw_data", {{"Region", "North"}, {"Revenue", revenue}}},
                   {"record_key", "k1"}};
      conn->exec(
          "INSERT INTO documents (collection, id, data, organisation_id, seq, created_at, updated_at)"
          " VALUES ('integration_data', 'k1', ?, 'o1', 1, '', '')",
          {data.dump()});
      agent::Workbench bench(agent::load_workspace(*conn, "", "o1", false).sources);
      groups = bench.by_group(0, "Region", "Revenue", agent::Agg::sum);
    }
    std::filesystem::remove_all(config.data_dir);
    return groups.empty() ? 0.0 : groups.front().value;
  };
  EXPECT_DOUBLE_EQ(again(7), 7);
  EXPECT_DOUBLE_EQ(again(8), 8);
}

}  // namespace
}  // namespace velmora::testing
