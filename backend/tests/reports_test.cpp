// Reports the analyst writes, and the saved reports of an organisation. The figures a report
// shows are checked against sums the test computes itself from the same table.
#include <cmath>

#include "agent/analyst.hpp"
#include "agent/format.hpp"
#include "agent/report.hpp"
#include "agent/report_period.hpp"
#include "fixture.hpp"

namespace velmora::testing {
namespace {

using nlohmann::ordered_json;

// Days are written year first with fixed widths, so comparing them as text puts them in date
// order; sums() relies on that.
struct Sale {
  const char* day;
  const char* region;
  double revenue;
};

// Three months of 2025; March has a new region and loses none.
const std::vector<Sale> kSales = {
    {"2025-01-05", "North", 1000}, {"2025-01-20", "South", 400},  {"2025-02-02", "North", 700}, {"2025-02-14", "South", 900},
    {"2025-02-20", "West", 250.5}, {"2025-03-01", "North", 1200}, {"2025-03-09", "South", 600}, {"2025-03-15", "West", 80},
    {"2025-03-28", "North", 320},  {"2025-03-30", "East", 150},
};

// Gives each sale as the text of a JSON object. The ordered type keeps the columns as written,
// Date, Region, Revenue, where plain json would sort them by name.
std::vector<std::string> sale_rows() {
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < kSales.size(); ++i) {
    ordered_json row = {{"Date", kSales[i].day},
                        {"Region", kSales[i].region},
                        {"Revenue", agent::format_number(kSales[i].revenue)},  // "1,200" as an import stores it
                        {"_rowIndex", i}};
    rows.push_back(row.dump());
  }
  return rows;
}

// Built anew on each call from the same table that sums() adds up, so a report and the expected
// figures share their data but not their arithmetic.
agent::Source sales() { return {"file_sales", "sales", "csv", sale_rows(), 0}; }

// The test's own figures: revenue and rows of the days from `from` to `to`, by region too.
struct Sums {
  double total = 0;
  int rows = 0;
  std::map<std::string, double> by_region;
};
// Both end days count. For March 2025 this gives 1200 + 600 + 80 + 320 + 150 = 2350 in five rows,
// for February 700 + 900 + 250.5 = 1850.5 in three.
Sums sums(const std::string& from, const std::string& to) {
  Sums s;
  for (const auto& sale : kSales)
    if (sale.day >= from && sale.day <= to) {
      s.total += sale.revenue;
      s.rows++;
      s.by_region[sale.region] += sale.revenue;
    }
  return s;
}

// Finds a component by its title, or gives null. The pointer leads into the report passed in, so
// it is good only while that report lives and stays unchanged; the report must have a "components"
// entry.
const json* component(const json& report, const std::string& title) {
  for (const auto& c : report["components"])
    if (c.value("title", "") == title) return &c;
  return nullptr;
}

// Works on fractions: 2350 after 1850.5 is 499.5 / 1850.5, about 0.27, and gets a plus sign. The
// earlier figure must not be zero.
std::string pct_change(double now, double before) {
  double f = (now - before) / before;
  return (f > 0 ? "+" : "") + agent::format_percent(f);
}

// Follows the same figures through the components, the table, the first insight and the heading.
// Expected numbers go through format_number() and format_percent(), so the test checks the values
// and the sentences around them, not the number format itself.
TEST(ReportWriter, FiguresOfThePeriodAndTheChangeOnThePreviousOne) {
  struct Case {
    const char* request;
    const char* label;
    const char* from;
    const char* to;
    const char* previous_label;
    const char* previous_from;
    const char* previous_to;
  };
  // Last month is March 2025 because the data ends on 2025-03-30. The free range covers 45 days,
  // 14 in February and 31 in March, and is compared with the 45 days just before it, January 1 to
  // February 14.
  for (const auto& c : std::vector<Case>{
           {"Create a report of last month's sales", "March 2025", "2025-03-01", "2025-03-31", "February 2025", "2025-02-01",
            "2025-02-28"},
           {"Write a report for February 2025", "February 2025", "2025-02-01", "2025-02-28", "January 2025", "2025-01-01",
            "2025-01-31"},
           {"Generate a sales report from 2025-02-15 to 2025-03-31", "2025-02-15 to 2025-03-31", "2025-02-15", "2025-03-31",
            "2025-01-01 to 2025-02-14", "2025-01-01", "2025-02-14"},
       }) {
    SCOPED_TRACE(c.request);
    ASSERT_TRUE(agent::asks_for_report(c.request));
    auto w = agent::write_report(c.request, {sales()});
    ASSERT_TRUE(w.report.is_object()) << w.markdown;
    EXPECT_EQ(w.report["period"], c.label);
    auto now = sums(c.from, c.to), before = sums(c.previous_from, c.previous_to);
    // The change divides by the earlier total, so the period before must have sales.
    ASSERT_GT(before.rows, 0);
    EXPECT_EQ(w.records, now.rows);

    const json* total = component(w.report, "Total Revenue");
    ASSERT_NE(total, nullptr);
    EXPECT_EQ((*total)["value"], agent::format_number(now.total));
    EXPECT_EQ((*total)["description"],
              pct_change(now.total, before.total) + " on " + c.previous_label + " (" + agent::format_number(before.total) + ")");
    const json* records = component(w.report, "Records");
    ASSERT_NE(records, nullptr);
    EXPECT_EQ((*records)["value"], std::to_string(now.rows));

    // The segments table: every region of the period, largest first, with its previous figure.
    const json* table = component(w.report, "Top Region by Revenue");
    ASSERT_NE(table, nullptr);
    // Starts at infinity so that the first row passes; after that no row may exceed the one above
    // it. For March the order is North 1520, South 600, East 150, West 80.
    double last = INFINITY;
    // The table stops at five regions even if the period has more.
    ASSERT_EQ((*table)["rows"].size(), std::min<std::size_t>(now.by_region.size(), 5));
    for (const auto& row : (*table)["rows"]) {
      std::string region = row["Region"];
      // at() throws for a region without sales in the period, so a row that does not belong there
      // fails the test.
      double value = now.by_region.at(region);
      EXPECT_LE(value, last);
      last = value;
      EXPECT_EQ(row["Revenue"], agent::format_number(value));
      // A region without earlier sales gets 0 from the map's operator[], as East does for
      // February; so the table has to show a formatted zero there, not a gap.
      EXPECT_EQ(row[c.previous_label], agent::format_number(before.by_region[region]));
    }
    double f = (now.total - before.total) / before.total;
    // The direction is in the verb, so the percentage has no sign. The free range is the case that
    // fell, from 3000 to 2600.5.
    EXPECT_EQ(w.report["insights"][0], std::string("Revenue ") + (f > 0 ? "rose " : "fell ") +
                                           agent::format_percent(std::fabs(f)) + " from " + agent::format_number(before.total) +
                                           " in " + c.previous_label + " to " + agent::format_number(now.total) + ".");
    EXPECT_FALSE(w.report["recommendations"].empty());
    EXPECT_NE(w.markdown.find("# Sales report: " + std::string(c.label)), std::string::npos);
  }
}

TEST(ReportWriter, APeriodWithoutRowsSaysSoAndSavesNothing) {
  // One period lies before all the data and one after it; both have to name the days the data does
  // cover.
  for (const char* request : {"Create a report for March 2020", "Make a report from 2030-01-01 to 2030-02-01"}) {
    SCOPED_TRACE(request);
    auto w = agent::write_report(request, {sales()});
    EXPECT_TRUE(w.report.is_null());
    EXPECT_NE(w.markdown.find("There are no records in **sales**"), std::string::npos) << w.markdown;
    EXPECT_NE(w.markdown.find("the data runs from 2025-01-05 to 2025-03-30"), std::string::npos);
    EXPECT_EQ(w.markdown.find("Total"), std::string::npos);
  }
  // With no source at all the message is a different one, as there are no dates to point to.
  auto empty = agent::write_report("Create a report", {});
  EXPECT_TRUE(empty.report.is_null());
  EXPECT_NE(empty.markdown.find("no data in this workspace"), std::string::npos);
}

// January is the first month in the table, so December has nothing to divide by, and the report
// has to say that instead of showing a percentage.
TEST(ReportWriter, NoEarlierDataIsNotAChangeOfZero) {
  auto w = agent::write_report("Create a report for January 2025", {sales()});
  ASSERT_TRUE(w.report.is_object());
  const json* total = component(w.report, "Total Revenue");
  ASSERT_NE(total, nullptr);
  EXPECT_EQ((*total)["description"], "No figure for December 2024 to compare with");
  EXPECT_EQ(w.markdown.find("% on "), std::string::npos) << w.markdown;  // no invented change
  EXPECT_NE(w.markdown.find("There is no data for December 2024"), std::string::npos);
  // Nor a column of zeros for the month that has no records.
  const json* table = component(w.report, "Top Region by Revenue");
  ASSERT_NE(table, nullptr);
  // With earlier figures there would also be a column named after the previous period, the one the
  // first test reads.
  EXPECT_EQ((*table)["columns"], json::array({"Region", "Revenue", "Share"}));
}

// Runs a whole turn instead of calling write_report(), to check that the choice between writing a
// report and searching the documents falls on the report.
TEST(ReportWriter, AReportRequestIsWrittenEvenWithKnowledgeDocumentsAtHand) {
  agent::TurnInput in;
  in.question = "Create a report of last month's sales";
  in.sources = {sales()};
  // A passage that matches the request's words well: the knowledge tool would take it otherwise.
  in.knowledge = {{"doc1", "Sales handbook", "Create a report of last month's sales for the board every month."}};
  auto out = agent::run_turn(in, [](const json&) { return true; });
  ASSERT_TRUE(out.report.is_object()) << out.answer;
  EXPECT_EQ(out.report["period"], "March 2025");
}

// Periods are worked out from the last day of the data, here 2025-03-30, which keeps the results
// the same whatever day the test runs.
TEST(ReportPeriod, RequestsNameTheirPeriod) {
  struct Case {
    const char* request;
    const char* label;
    const char* previous;
  };
  for (const auto& c : std::vector<Case>{{"a report of last quarter", "Q1 2025", "Q4 2024"},
                                         {"a report for Q3", "Q3 2024", "Q2 2024"},
                                         {"a report for q2 2023", "Q2 2023", "Q1 2023"},
                                         {"a report of 2024", "2024", "2023"},
                                         {"a yearly report", "2025", "2024"},
                                         {"may I have a report", "March 2025", "February 2025"},
                                         {"a report for May 2024", "May 2024", "April 2024"},
                                         {"a report for December", "December 2024", "November 2024"},
                                         {"a report for January 2025", "January 2025", "December 2024"}}) {
    auto p = agent::report_period(c.request, "2025-03-30");
    ASSERT_TRUE(p) << c.request;
    EXPECT_EQ(p->label, c.label) << c.request;
    EXPECT_EQ(p->previous_label, c.previous) << c.request;
  }
  // Asking about data, or even about reports, is not asking for one to be written.
  EXPECT_FALSE(agent::asks_for_report("Which region has the most revenue?"));
  EXPECT_FALSE(agent::asks_for_report("How many reports do we have?"));
}

class Reports : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    // chat() reads each answer as a single JSON body, so this setting has to be in place before
    // the first message.
    ASSERT_EQ(admin({"chat", "reply", "json"}), 0);
  }
  // A CSV source of the organisation, stored the way a file import stores it.
  void seed_sales(const TestUser& u, const std::string& org) {
    auto conn = app().db.lease();
    // The id here and the integration_id of the rows below have to agree; they tie the stored rows
    // to this source.
    json registry = json::array({{{"id", "file_sales"}, {"name", "sales"}, {"type", "csv"}, {"enabled", true}}});
    conn->exec(
        "INSERT INTO settings (id, user_id, organisation_id, setting_key, setting_value, created_at, updated_at)"
        " VALUES (?, ?, ?, 'integrations_config', ?, '2025-01-01', '2025-01-01')",
        {"reg" + org, u.id, org, registry.dump()});
    int n = 0;
    for (const auto& raw : sale_rows()) {
      // The row is already JSON text and is stored as a string inside this object, so it has to be
      // parsed a second time when read.
      json data = {{"integration_id", "file_sales"},
                   {"endpoint_id", "csv_file_sales.csv"},
                   {"source_type", "csv"},
                   {"data_type", "sales"},
                   {"organisation_id", org},
                   {"raw_data", raw},
                   {"record_key", "csv_sales_row_" + std::to_string(n)}};
      // Each row takes the next seq by reading the highest one in the same statement; COALESCE
      // makes that 1 in an empty table. The organisation is part of the id, so two organisations
      // can be seeded without a clash, and n moves on only here, after record_key has used it.
      conn->exec(
          "INSERT INTO documents (collection, id, data, organisation_id, seq, created_at, updated_at)"
          " VALUES ('integration_data', ?, ?, ?, (SELECT COALESCE(MAX(seq), 0) + 1 FROM documents), 'x', 'x')",
          {org + "_row" + std::to_string(n++), data.dump(), org});
    }
  }
  // Uses EXPECT because an ASSERT returns without a value and so does not compile in a function
  // that returns one.
  json chat(const TestUser& u, const std::string& org, const std::string& message) {
    auto r = post("/api/ai/chat", {{"message", message}, {"organisationId", org}, {"user_id", u.id}}, jwt_headers(u));
    EXPECT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
    return body(r);
  }
};

TEST_F(Reports, AReportAskedForInChatIsSavedForTheOrganisationOnly) {
  auto a = signup("a@example.com"), b = signup("b@example.com");
  auto org_a = onboard(a, "Acme"), org_b = onboard(b, "Other");
  seed_sales(a, org_a);

  auto answer = chat(a, org_a, "Create a report of last month's sales");
  EXPECT_NE(answer.value("answer", "").find("I saved this report to **Reports** as \u201cSales report: March 2025\u201d"),
            std::string::npos)
      << answer.dump();
  // A request without records is answered but not stored, which is why the list below still holds
  // exactly one report.
  auto none = chat(a, org_a, "Create a report for March 2020");
  EXPECT_NE(none.value("answer", "").find("No report was saved."), std::string::npos);

  auto listed = get("/api/reports?userId=" + a.id + "&organisationId=" + org_a + "&limit=100", jwt_headers(a));
  ASSERT_TRUE(listed && listed->status == 200);
  auto docs = body(listed)["documents"];
  ASSERT_EQ(docs.size(), 1u);
  const auto& doc = docs[0];
  EXPECT_EQ(doc["title"], "Sales report: March 2025");
  EXPECT_EQ(doc["period"], "March 2025");
  EXPECT_EQ(doc["$id"], doc["id"]);
  EXPECT_TRUE(doc["report_json"].is_object());
  // The total is read by its place, second among the components, and must be March's 2350 as
  // formatted.
  EXPECT_EQ(doc["report_json"]["components"][1]["value"], agent::format_number(sums("2025-03-01", "2025-03-31").total));
  EXPECT_FALSE(doc.value("created_at", "").empty());
  std::string id = doc["$id"];

  // The other organisation neither sees nor deletes it.
  auto other = get("/api/reports?userId=" + b.id + "&organisationId=" + org_b, jwt_headers(b));
  ASSERT_TRUE(other && other->status == 200);
  EXPECT_TRUE(body(other)["documents"].empty());
  // Naming a foreign organisation gives 403, while deleting a foreign report by its id gives 404,
  // as if there were no such report. The owner's list afterwards shows that it is still there.
  auto foreign = get("/api/reports?organisationId=" + org_a, jwt_headers(b));
  ASSERT_TRUE(foreign);
  EXPECT_EQ(foreign->status, 403);
  auto refused = client()->Delete("/api/reports/" + id, jwt_headers(b));
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 404);
  EXPECT_EQ(body(get("/api/reports?organisationId=" + org_a, jwt_headers(a)))["documents"].size(), 1u);

  // A second report lists first; deleting leaves the other.
  chat(a, org_a, "Create a report for February 2025");
  docs = body(get("/api/reports?organisationId=" + org_a, jwt_headers(a)))["documents"];
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0]["period"], "February 2025");
  // Deletes the older March report, so the February one has to be what remains.
  auto deleted = client()->Delete("/api/reports/" + id, jwt_headers(a));
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->status, 200);
  docs = body(get("/api/reports?organisationId=" + org_a, jwt_headers(a)))["documents"];
  ASSERT_EQ(docs.size(), 1u);
  EXPECT_EQ(docs[0]["period"], "February 2025");
  EXPECT_EQ(get("/api/reports")->status, 401);
}

}  // namespace
}  // namespace velmora::testing
