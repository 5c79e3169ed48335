// The insight engine on small generated tables, and the AI Feed paths over stored rows.
#include <gtest/gtest.h>

#include <functional>

#include "fixture.hpp"
#include "insights/engine.hpp"
#include "insights/table.hpp"

namespace {

using velmora::insights::Finding;
using velmora::insights::Table;
using json = nlohmann::json;

/// Deterministic noise in [-1, 1).
struct Noise {
  std::uint32_t state = 12345;
  // The multiplication and addition wrap modulo 2^32, which is well defined for an unsigned state,
  // so each run of the tests sees the same sequence.
  double next() {
    state = state * 1664525u + 1013904223u;
    // Dropping the low 8 bits leaves 24, so the quotient lies in [0, 1) and the result in [-1, 1);
    // a shifted value of 2^23 gives exactly 0.
    return (state >> 8) / double(1 << 24) * 2 - 1;
  }
};

// The result of parse_day is not looked at, so pass well-formed dates only.
std::int32_t day_of(const char* text) {
  std::int32_t d = 0;
  velmora::insights::parse_day(text, d);
  return d;
}

/// Rows from 2025-06-01 to 2025-11-30, one per region and day; `value` gives each cell.
Table daily(const std::vector<std::string>& regions,
            const std::function<double(const std::string& day, std::size_t region)>& value,
            const std::function<bool(const std::string& day)>& skip = nullptr) {
  Table t;
  for (std::int32_t d = day_of("2025-06-01"); d <= day_of("2025-11-30"); ++d) {
    std::string day = velmora::insights::day_text(d);
    // A skipped day gets no row for any region, which is what makes a gap. The default nullptr
    // gives an empty std::function, which tests as false, so then no day is left out.
    if (skip && skip(day)) continue;
    // The order number is day * 10 + region index, so it stays unique for up to ten regions.
    // Revenue goes in as text such as "600.000000", so the engine has to read figures out of
    // strings.
    for (std::size_t r = 0; r < regions.size(); ++r)
      t.add_row(json{
          {"Order ID", "SO-" + std::to_string(d * 10 + r)},
          {"Date", day},
          {"Region", regions[r]},
          {"Revenue", std::to_string(value(day, r))},
          {"_rowIndex",
           1}}.dump());
  }
  return t;
}

// Keeps the order detect() gave, so front() on the result is the first finding of that kind.
std::vector<Finding> of_kind(const std::vector<Finding>& all, const std::string& kind) {
  std::vector<Finding> out;
  for (const auto& f : all)
    if (f.kind == kind) out.push_back(f);
  return out;
}

struct Case {
  const char* name;
  // A function rather than a ready table, so the rows are built only when the case's turn comes.
  std::function<Table()> table;
  std::function<void(const std::vector<Finding>&)> check;
};

TEST(InsightEngine, EachDetectorFiresOnItsPatternAndStaysSilentOnNoise) {
  const std::vector<std::string> regions = {"North", "South", "East", "West"};
  Case cases[] = {
      {"a 40% drop in one region in the last complete month",
       [&] {
         // Region 0 is North. The first seven characters of the day are its year and month, so
         // only November is lowered.
         return daily(regions, [](const std::string& day, std::size_t r) {
           return r == 0 && day.compare(0, 7, "2025-11") == 0 ? 600.0 : 1000.0;
         });
       },
       [](const std::vector<Finding>& all) {
         auto changes = of_kind(all, "change");
         ASSERT_FALSE(changes.empty());
         // Only the first change is examined, so North's drop has to come ahead of any other. The
         // total over all regions also falls, from 124,000 to 108,000, and may be reported after
         // it.
         const Finding& f = changes.front();
         EXPECT_EQ(f.figures["segment"], "North");
         EXPECT_EQ(f.figures["grain"], "month");
         // (18,000 - 31,000) / 31,000 is -0.41935, which is expected as a percentage rounded to
         // one decimal.
         EXPECT_DOUBLE_EQ(f.figures["changePercent"].get<double>(), -41.9);
         EXPECT_DOUBLE_EQ(f.figures["current"].get<double>(), 18000);   // 30 days of 600
         EXPECT_DOUBLE_EQ(f.figures["previous"].get<double>(), 31000);  // 31 days of 1,000 in October
         EXPECT_EQ(f.title, "Revenue for Region North fell 41.9% in November 2025: 18,000 against 31,000 in October 2025");
         EXPECT_EQ(f.severity, "medium");
         // North still holds 171,000 of 720,000 over the six months, and every day has rows, so
         // neither of these detectors has a reason to speak.
         EXPECT_TRUE(of_kind(all, "concentration").empty());
         EXPECT_TRUE(of_kind(all, "gap").empty());
       }},
      {"a single outlier day",
       [&] {
         Noise noise;
         return daily({"North"}, [&](const std::string& day, std::size_t) {
           // Ordinary days stay between 950 and 1,050, so 5,000 stands far outside the spread. The
           // lambda captures the noise by reference so that its state advances from day to day.
           return day == "2025-09-17" ? 5000.0 : 1000.0 + 50 * noise.next();
         });
       },
       [](const std::vector<Finding>& all) {
         auto outliers = of_kind(all, "outlier");
         ASSERT_EQ(outliers.size(), 1u);
         EXPECT_EQ(outliers[0].figures["day"], "2025-09-17");
         EXPECT_DOUBLE_EQ(outliers[0].figures["value"].get<double>(), 5000);
         EXPECT_EQ(outliers[0].severity, "high");
         // The spike adds about 4,000 to September only; November against October differs by
         // little more than the one day in length, and that must not count as a change.
         EXPECT_TRUE(of_kind(all, "change").empty());
       }},
      {"a flat series", [&] { return daily(regions, [](const std::string&, std::size_t) { return 1000.0; }); },
       [](const std::vector<Finding>& all) { EXPECT_TRUE(all.empty()) << all.front().title; }},
      {"noise of a tenth either way",
       [&] {
         Noise noise;
         // Every cell lies from 900 up to 1,100. Months of 30 and 31 days also differ by about 3%
         // in their sums, and none of this may produce a finding. The title in the failure message
         // is read only when the list is not empty, as gtest evaluates the streamed part on
         // failure alone.
         return daily(regions, [&](const std::string&, std::size_t) { return 1000.0 + 100 * noise.next(); });
       },
       [](const std::vector<Finding>& all) { EXPECT_TRUE(all.empty()) << all.front().title; }},
      {"a product carrying 80% of revenue",
       [&] { return daily(regions, [](const std::string&, std::size_t r) { return r == 2 ? 12000.0 : 1000.0; }); },
       [](const std::vector<Finding>& all) {
         auto c = of_kind(all, "concentration");
         ASSERT_EQ(c.size(), 1u);
         // Index 2 in the list of regions; the segment is a region here, whatever the case is
         // called.
         EXPECT_EQ(c[0].figures["segment"], "East");
         // Each day East brings 12,000 of 12,000 + 3 * 1,000 = 15,000, which is 80%.
         EXPECT_DOUBLE_EQ(c[0].figures["sharePercent"].get<double>(), 80.0);
         EXPECT_EQ(c[0].severity, "high");
         // Compares 33 characters and so stops inside the word "Revenue", leaving the rest of the
         // title free to change.
         EXPECT_EQ(c[0].title.substr(0, 33), "Region East carries 80% of Revenu");
       }},
      {"two weeks without rows",
       [&] {
         // Days are ISO text, so comparing the strings compares the dates, and both ends of the
         // range are left out.
         return daily(
             regions, [](const std::string&, std::size_t) { return 1000.0; },
             [](const std::string& day) { return day >= "2025-08-04" && day <= "2025-08-17"; });
       },
       [](const std::vector<Finding>& all) {
         auto g = of_kind(all, "gap");
         ASSERT_EQ(g.size(), 1u);
         EXPECT_EQ(g[0].figures["from"], "2025-08-04");
         EXPECT_EQ(g[0].figures["to"], "2025-08-17");
         // Both ends count: the 4th to the 17th is 17 - 4 + 1 = 14 days.
         EXPECT_EQ(g[0].figures["missingDays"], 14);
         EXPECT_EQ(g[0].severity, "medium");
       }},
      {"a rising trend that breaks in the last month",
       [&] {
         return daily({"North"}, [](const std::string& day, std::size_t) {
           int month = std::stoi(day.substr(5, 2));
           // The daily value climbs by 100 a month from 1,000 in June to 1,400 in October, then
           // falls back to 1,000 where a continued rise would have given 1,500.
           return month == 11 ? 1000.0 : 1000.0 + 100.0 * (month - 6);
         });
       },
       [](const std::vector<Finding>& all) {
         auto t = of_kind(all, "trend");
         ASSERT_EQ(t.size(), 1u);
         EXPECT_EQ(t[0].figures["period"], "2025-11");
         // 30 days of 1,000.
         EXPECT_DOUBLE_EQ(t[0].figures["actual"].get<double>(), 30000);
       }},
  };
  for (const auto& c : cases) {
    // Names the case in any failure message. An ASSERT inside a check returns from that lambda
    // only, so the cases after it still run.
    SCOPED_TRACE(c.name);
    Table t = c.table();
    c.check(velmora::insights::detect(t, "sales"));
  }
}

TEST(InsightEngine, ReadsFlatRowsWithEscapesNumbersAndNesting) {
  Table t;
  EXPECT_TRUE(t.add_row(R"({"Name":"A\"b\u00e9","Amount":12.5,"Tags":[1,{"x":"}"}],"On":true,"Date":"2025-01-31T10:00:00Z"})"));
  EXPECT_FALSE(t.add_row("not json"));
  // The refused line left no row behind.
  ASSERT_EQ(t.rows(), 1u);
  const auto& cols = t.columns();
  ASSERT_EQ(cols.size(), 4u);  // Tags is nested and skipped
  EXPECT_EQ(cols[0].texts.at(0), "A\"b\xc3\xa9");
  EXPECT_DOUBLE_EQ(cols[1].value[0], 12.5);
  EXPECT_EQ(cols[2].kind[0], velmora::insights::Cell::empty);  // a boolean is not a figure
  // A date cell holds its day number as the value, and the time of day is gone.
  EXPECT_EQ(velmora::insights::day_text(static_cast<std::int32_t>(cols[3].value[0])), "2025-01-31");
}

class InsightRoutes : public velmora::testing::BackendTest {};

TEST_F(InsightRoutes, GeneratesFromStoredRowsDeduplicatesAndKeepsOrganisationsApart) {
  auto owner = signup("owner@example.com");
  std::string org = onboard(owner, "Acme");
  auto other = signup("other@example.com");
  onboard(other, "Other");
  ASSERT_EQ(admin({"insights-seed", "owner@example.com"}), 0);

  auto g = post("/api/ai/insights/generate", json::object(), jwt_headers(owner));
  ASSERT_TRUE(g && g->status == 200) << (g ? g->body : "");
  auto list = body(get("/api/ai/insights?limit=50", jwt_headers(owner)))["data"];
  ASSERT_FALSE(list.empty());
  json drop;
  // Leaves drop null when no title matches, which the assertion after the loop turns into a clear
  // failure showing the whole list.
  for (const auto& i : list)
    if (i["title"].get<std::string>().find("Region North fell") != std::string::npos) drop = i;
  ASSERT_FALSE(drop.is_null()) << list.dump(1);
  // 30 days of 600 against 31 days of 1,000.
  EXPECT_EQ(drop["title"], "Revenue for Region North fell 41.9% in November 2025: 18,000 against 31,000 in October 2025");
  EXPECT_EQ(drop["occurrence_count"], 1);
  EXPECT_EQ(drop["status"], "new");
  EXPECT_EQ(drop["source_label"], "regional-sales");
  json evidence = json::parse(drop["evidence_json"].get<std::string>());
  EXPECT_FALSE(evidence["whyGenerated"].get<std::string>().empty());
  EXPECT_FALSE(drop["recommended_actions"].get<std::string>().empty());

  // A second run over unchanged rows must recognise its earlier findings: the list keeps its
  // length, the count goes from 1 to 2, and the first detection time stays.
  ASSERT_EQ(post("/api/ai/insights/generate", json::object(), jwt_headers(owner))->status, 200);
  auto again = body(get("/api/ai/insights", jwt_headers(owner)))["data"];
  EXPECT_EQ(again.size(), list.size());
  for (const auto& i : again)
    if (i["$id"] == drop["$id"]) {
      EXPECT_EQ(i["occurrence_count"], 2);
      EXPECT_EQ(i["first_detected_at"], drop["first_detected_at"]);
      // Not strictly greater, since both runs may fall on the same timestamp. The times are
      // compared as text.
      EXPECT_GE(i["last_detected_at"].get<std::string>(), drop["last_detected_at"].get<std::string>());
    }

  EXPECT_TRUE(body(get("/api/ai/insights", jwt_headers(other)))["data"].empty());
  // Naming a foreign organisation is refused outright, while a foreign insight id below answers
  // 404, as if it did not exist.
  EXPECT_EQ(get("/api/ai/insights?organisationId=" + org, jwt_headers(other))->status, 403);
  std::string path = "/api/ai/insights/" + drop["$id"].get<std::string>() + "/investigate";
  EXPECT_EQ(post(path, json::object(), jwt_headers(other))->status, 404);
  EXPECT_EQ(get("/api/ai/insights?limit=abc", jwt_headers(owner))->status, 400);
}

TEST_F(InsightRoutes, InvestigateOpensAConversationExplainingTheInsightFromTheRows) {
  auto owner = signup("owner@example.com");
  onboard(owner, "Acme");
  ASSERT_EQ(admin({"insights-seed", "owner@example.com"}), 0);
  post("/api/ai/insights/generate", json::object(), jwt_headers(owner));
  json drop, list = body(get("/api/ai/insights", jwt_headers(owner)))["data"];
  for (const auto& i : list)
    if (i["title"].get<std::string>().find("Region North fell") != std::string::npos) drop = i;
  ASSERT_FALSE(drop.is_null());
  auto r = post("/api/ai/insights/" + drop["$id"].get<std::string>() + "/investigate", json::object(), jwt_headers(owner));
  ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "");
  json out = body(r);
  EXPECT_EQ(out["prompt"], "Show the Revenue trend by month for North in regional-sales");
  auto messages =
      body(get("/api/ai/chat/messages?conversationId=" + out["conversationId"].get<std::string>(), jwt_headers(owner)));
  std::string answer = messages.dump();
  // The columns are month, sum and number of rows; with one row a day, October has 31 rows and
  // November 30. The search runs over the dumped JSON of all messages, where these characters
  // stand unescaped.
  EXPECT_NE(answer.find("| 2025-10 | 31,000 | 31 |"), std::string::npos) << answer;
  EXPECT_NE(answer.find("| 2025-11 | 18,000 | 30 |"), std::string::npos) << answer;
}

TEST_F(InsightRoutes, DailyRunHappensOnceADayUnlessTheFeedIsSwitchedOff) {
  auto owner = signup("owner@example.com");
  std::string org = onboard(owner, "Acme");
  ASSERT_EQ(admin({"insights-seed", "owner@example.com"}), 0);
  auto off = post("/api/settings", {{"organisationId", org}, {"settingKey", "ai_feed_enabled"}, {"settingValue", false}},
                  jwt_headers(owner));
  ASSERT_EQ(off->status, 200);
  // Nothing here calls generate: reading the list is what sets off the daily run, so an empty list
  // shows that the switch held it back.
  EXPECT_TRUE(body(get("/api/ai/insights", jwt_headers(owner)))["data"].empty());
  // The text "false" is not the switch turned off.
  post("/api/settings", {{"organisationId", org}, {"settingKey", "ai_feed_enabled"}, {"settingValue", "false"}},
       jwt_headers(owner));
  auto first = body(get("/api/ai/insights", jwt_headers(owner)))["data"];
  ASSERT_FALSE(first.empty());
  auto second = body(get("/api/ai/insights", jwt_headers(owner)))["data"];
  // The second read on the same day found the run already done; another run would have raised the
  // count to 2.
  EXPECT_EQ(second[0]["occurrence_count"], 1);
}

}  // namespace
