// The question set: questions a new user asks, over the demo workspace and two generated tables
// (shipments with US dates and no revenue column, support tickets). Every expected figure is
// computed here with plain SQL written for the case, never by the analyst's code; questions the
// data cannot answer must be declined, and a figure given for one of them counts as wrong.
#include <functional>
#include <regex>

#include "agent/analyst.hpp"
#include "agent/format.hpp"
#include "agent/workspace.hpp"
#include "fixture.hpp"
#include "store/db.hpp"

namespace velmora::testing {
namespace {

using agent::format_number;
using agent::format_percent;

// A small generator, so the generated tables are the same on every run.
struct Dice {
  // This one number is the whole state, so the seed given at creation fixes each later draw.
  // Adding, removing or reordering a call to below changes the rows generated after it, in the
  // analyst's table and the reference table alike.
  std::uint32_t s;
  // Gives 0 to n - 1. n has to be above zero because it is the divisor. Callers add their own
  // base: 1 + below(28) is a day from 1 to 28.
  int below(int n) {
    // Unsigned arithmetic wraps at 32 bits by definition, which keeps the sequence the same on
    // each platform; overflow of a signed int would be undefined.
    s = s * 1664525u + 1013904223u;
    // The lowest 8 bits are dropped before the remainder because the low bits of a generator of
    // this kind repeat in short cycles. Without the shift, successive calls of below(2) would
    // simply alternate between 0 and 1.
    return static_cast<int>((s >> 8) % static_cast<std::uint32_t>(n));
  }
};

// Builds a source in the form the analyst reads: one JSON text per row, with each cell a string as
// in an uploaded table. Numbers and dates therefore have to be recognised from their text. Each
// row must have at least as many cells as there are headers, since cells are taken by header
// position.
agent::Source stored_table(const std::string& name, const std::vector<std::string>& headers,
                           const std::vector<std::vector<std::string>>& rows) {
  agent::Source s{"file_" + name, name, "csv", {}, static_cast<std::int64_t>(rows.size())};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The ordered JSON type keeps the columns in header order; the plain one would sort the keys
    // by name and put "Carrier" before "Ship Date".
    nlohmann::ordered_json r;
    for (std::size_t c = 0; c < headers.size(); ++c) r[headers[c]] = rows[i][c];
    // Two bookkeeping fields stand beside the real columns, as numbers and not strings: the row's
    // position from 0 and the total, repeated in each row. The first of 120 shipments gets 0 and
    // 120. Neither may turn up as a column of the table in an answer.
    r["_rowIndex"] = i;
    r["_totalRows"] = rows.size();
    s.rows.push_back(r.dump());
  }
  return s;
}

// Holds each table twice: as a source for the analyst and as typed rows in an in-memory database.
// A test puts a question to the first and works out the expected figure from the second, so both
// copies must hold the same records. Tables that a single test needs are added to the same
// database by that test.
class AgentQuestions : public BackendTest {
 protected:
  // Runs before each test, so each one starts with its own reference database and the same
  // generated rows. The order is seed the account, load its workspace, copy the demo rows, then
  // generate shipments and tickets.
  void SetUp() override {
    BackendTest::SetUp();
    std::string out;
    ASSERT_EQ(admin({"seed-demo", "questions@example.com"}, &out), 0) << out;
    auto conn = app().db.lease();
    auto user = conn->one("SELECT id FROM users WHERE email = 'questions@example.com'");
    ASSERT_TRUE(user);
    std::smatch m;
    // The organisation's id is read from the command's printed text. The match points into out,
    // which therefore must stay as it is until load_workspace has been given m[1].
    ASSERT_TRUE(std::regex_search(out, m, std::regex("organisation: (\\S+)")));
    auto w = agent::load_workspace(*conn, user->text(0), m[1]);
    // Exactly one source is required because the next line takes the first. A second seeded table
    // would make it unclear which one the 'd' cases mean.
    ASSERT_EQ(w.sources.size(), 1u);
    demo_ = w.sources[0];
    workspace_ = w.context;

    // The reference tables, typed, for the hand-written SQL.
    ref_ = std::make_unique<store::Conn>(":memory:");
    // Measures are REAL so that sums and comparisons are numeric. Days are ISO text, which sorts
    // in date order, so a condition such as day < '2025-04-01' or a prefix match on '2025-03'
    // picks whole periods without date functions.
    ref_->exec_script(
        "CREATE TABLE demo (id TEXT, day TEXT, region TEXT, product TEXT, channel TEXT, units REAL, revenue REAL);"
        "CREATE TABLE ship (day TEXT, warehouse TEXT, carrier TEXT, weight REAL, packages REAL);"
        "CREATE TABLE tickets (day TEXT, priority TEXT, team TEXT, status TEXT, hours REAL, score REAL);");
    // The demo rows are copied from the very texts the analyst gets, so both sides hold the same
    // records. std::stod stops at the first character that is not part of a number, so these cells
    // must have no grouping commas: "1,000" would come out as 1.
    for (const auto& raw : demo_.rows) {
      auto r = json::parse(raw);
      // The values are bound by position, in the order of the CREATE TABLE columns: id, day,
      // region, product, channel, units, revenue. The cells are looked up by header name, so the
      // order of the stored columns does not matter here.
      ref_->exec("INSERT INTO demo VALUES (?, ?, ?, ?, ?, ?, ?)",
                 {r["Order ID"].get<std::string>(), r["Date"].get<std::string>(), r["Region"].get<std::string>(),
                  r["Product"].get<std::string>(), r["Channel"].get<std::string>(), std::stod(r["Units"].get<std::string>()),
                  std::stod(r["Revenue"].get<std::string>())});
    }
    // Shipments: US dates (month/day/year), weights with grouping commas, no money column.
    Dice dice{7u};
    std::vector<std::vector<std::string>> ship;
    const char* warehouses[] = {"Denver", "Austin", "Boston"};
    const char* carriers[] = {"FastFreight", "BlueLine"};
    // 120 shipments, 20 in each month from January to June.
    for (int i = 0; i < 120; ++i) {
      // Integer division gives the month: rows 0 to 19 are month 1 and rows 100 to 119 are month
      // 6. Days stop at 28, so each date exists in February too and no month needs its own limit.
      int month = 1 + i / 20, day = 1 + dice.below(28);
      // The weight is kept in whole tenths, 5,000 to 24,999, which is 500.0 to 2,499.9. Text and
      // reference value are both made from this integer, so they cannot differ by rounding, and
      // the range covers weights with and without a grouping comma.
      int weight_tenths = 5000 + dice.below(20000);
      char date[16], weight[32];
      std::snprintf(date, sizeof date, "%02d/%02d/2025", month, day);
      // Writes thousands, the rest and the tenth: 12,345 tenths become "1,234.5". The rest is
      // padded to three digits, or 10,057 tenths would lose a zero and read "1,5.7" where
      // "1,005.7" is meant.
      std::snprintf(weight, sizeof weight, "%d,%03d.%d", weight_tenths / 10000, (weight_tenths / 10) % 1000, weight_tenths % 10);
      // The grouped form fits only weights of 1,000 and more; 5,678 tenths would give "0,567.8"
      // there, so smaller weights are written plainly as "567.8". The column thus mixes both
      // forms, as a reader of real tables has to expect.
      std::string w =
          weight_tenths / 10 >= 1000 ? weight : std::to_string(weight_tenths / 10) + "." + std::to_string(weight_tenths % 10);
      std::string packages = std::to_string(1 + dice.below(9));
      // Values in a braced list are evaluated from left to right, so the warehouse is drawn before
      // the carrier. The same two draws as plain function arguments would have no fixed order, and
      // the table could differ between builds.
      ship.push_back({date, warehouses[dice.below(3)], carriers[dice.below(2)], w, packages});
      char iso[16];
      // The same day in ISO form for the reference table. The analyst sees only the month/day/year
      // text and has to reach the same date by itself.
      std::snprintf(iso, sizeof iso, "2025-%02d-%02d", month, day);
      // Warehouse and carrier are read back from the row just stored. Drawing them again would
      // give other values and set the two tables apart.
      ref_->exec("INSERT INTO ship VALUES (?, ?, ?, ?, ?)",
                 {std::string(iso), ship.back()[1], ship.back()[2], weight_tenths / 10.0, std::stod(packages)});
    }
    // The headers name the cells in the order pushed above. With no column for money, a question
    // about revenue has nothing to be answered from in this table.
    shipments_ = stored_table("shipments", {"Ship Date", "Warehouse", "Carrier", "Weight", "Packages"}, ship);
    // Support tickets: ISO dates, the last month cut short on the 10th.
    std::vector<std::vector<std::string>> tickets;
    const char* priorities[] = {"Low", "Normal", "High", "Urgent"};
    const char* teams[] = {"Billing", "Technical", "Accounts"};
    // "Closed" is listed twice, so about half of the tickets are closed and a quarter each are
    // open or pending.
    const char* statuses[] = {"Open", "Closed", "Closed", "Pending"};
    // 150 tickets, 30 in each month from January to May. The equal counts are what the questions
    // about the busiest month rely on: with each month level at 30, naming a single winner would
    // be wrong.
    for (int i = 0; i < 150; ++i) {
      // In month 5 the day is drawn from 1 to 10, in the others from 1 to 28. The table then ends
      // early in May, which an answer by month has to point out instead of reporting a fall.
      int month = 1 + i / 30, day = 1 + dice.below(month == 5 ? 10 : 28);
      char date[16];
      std::snprintf(date, sizeof date, "2025-%02d-%02d", month, day);
      std::string hours = std::to_string(1 + dice.below(72));
      tickets.push_back({date, priorities[dice.below(4)], teams[dice.below(3)], statuses[dice.below(4)], hours});
      // The score is drawn after the row is pushed, so it comes last in the sequence for each
      // ticket: day, hours, priority, team, status, score. Moving this draw would change the later
      // values of the whole table.
      std::string score = std::to_string(1 + dice.below(5));
      tickets.back().push_back(score);
      // Hours and score go in as numbers, while the source keeps them as text. Both come from the
      // same strings, so an average on one side can be compared with the other.
      ref_->exec("INSERT INTO tickets VALUES (?, ?, ?, ?, ?, ?)", {std::string(date), tickets.back()[1], tickets.back()[2],
                                                                   tickets.back()[3], std::stod(hours), std::stod(score)});
    }
    tickets_ = stored_table("tickets", {"Opened", "Priority", "Team", "Status", "Resolution Hours", "Satisfaction"}, tickets);
  }

  // One figure of hand-written SQL, formatted as the answers write numbers.
  std::string sql(const std::string& query) {
    // Takes the first column of the first row. A query with no row, or with NULL such as SUM over
    // no records, marks the test failed and yields "?", so the rest of the case list can still be
    // built. Cases where no matching record is a valid outcome use COALESCE in their query to get
    // 0.
    auto r = ref_->one(query);
    EXPECT_TRUE(r && !r->null(0)) << query;
    return r && !r->null(0) ? format_number(r->real(0)) : "?";
  }
  // The query has to give a fraction, not a percentage: 0.375 becomes "37.5%". A comparison in
  // SQLite is 1 or 0, so AVG(channel = 'Wholesale') is the share of wholesale records. Without a
  // value this returns "?" and leaves it to the case to fail on the text.
  std::string pct(const std::string& query) {
    auto r = ref_->one(query);
    return r && !r->null(0) ? format_percent(r->real(0)) : "?";
  }
  // The groups of a GROUP BY query, largest first, as "**Group**: value".
  std::vector<std::string> ranked(const std::string& query, std::size_t n) {
    // The order comes from the query alone, so it needs its own ORDER BY; n only cuts the list.
    // The number has no closing mark after it, so the text also matches where an answer goes on
    // with a share in brackets.
    std::vector<std::string> out;
    for (const auto& r : ref_->all(query))
      if (out.size() < n) out.push_back("**" + r.text(0) + "**: " + format_number(r.real(1)));
    return out;
  }
  // The answer's line for the values of a column with no records where a condition holds.
  std::string absent(const std::string& column, const std::string& where, int of) {
    // Compares the distinct values of the column in the whole table with those found under the
    // condition. With 2 of 5 products lacking records the text is "**2** of the 5 product values
    // have no records"; with none lacking it is "Every one of the 5 product values has records".
    // The caller supplies the total, which must equal the number of distinct values in the demo
    // table.
    std::string missing;
    int n = 0;
    for (const auto& r : ref_->all("SELECT DISTINCT " + column + " FROM demo WHERE " + column + " NOT IN (SELECT " + column +
                                   " FROM demo WHERE " + where + ") ORDER BY 1"))
      missing += (n++ ? ", " : "") + r.text(0);
    std::string values = " of the " + std::to_string(of) + " " + column + " values";
    return n == 0 ? "Every one" + values + " has records"
                  : "**" + std::to_string(n) + "**" + values + (n == 1 ? " has" : " have") + " no records";
  }
  // How many values of a column pass a condition on their figure.
  std::string having(const std::string& column, const std::string& condition) {
    // The inner query keeps one row per value that passes, and the outer one counts those rows.
    // The condition applies to the group's aggregate, for example SUM(units) > 100, and not to
    // single records.
    return ref_->one("SELECT COUNT(*) FROM (SELECT " + column + " FROM demo GROUP BY 1 HAVING " + condition + ")")->text(0);
  }
  // Rows of a reference table: the first `texts` cells as text, the rest as numbers.
  void fill(const std::string& table, const std::vector<std::vector<std::string>>& rows, std::size_t texts) {
    // Columns are split by position: the first texts cells are bound as text and the rest
    // converted to numbers. The table's text columns must therefore come first, and a blank number
    // cell cannot be loaded this way because std::stod throws on it. Tables with text after a
    // number are inserted by hand in their tests.
    for (const auto& r : rows) {
      std::vector<store::Param> values;
      std::string marks;
      for (std::size_t i = 0; i < r.size(); ++i) {
        if (i < texts) values.emplace_back(r[i]);
        else values.emplace_back(std::stod(r[i]));
        // Builds one placeholder per cell, "?, ?, ?" for three, so the same code serves tables of
        // different width. Each row must have as many cells as the table has columns.
        marks += i ? ", ?" : "?";
      }
      ref_->all_v("INSERT INTO " + table + " VALUES (" + marks + ")", values);
    }
  }
  std::vector<std::string> table_rows(const std::string& query) {
    // Writes a two-column result as table rows, such as "| North | 1,234 |". The text also matches
    // the start of a longer row, so an answer may add a share or a record count after the figure.
    // The bars on both sides keep 234 from matching inside 1,234.
    std::vector<std::string> out;
    for (const auto& r : ref_->all(query)) out.push_back("| " + r.text(0) + " | " + format_number(r.real(1)) + " |");
    return out;
  }

  // The answer's first line for the week with the fewest orders, or for the weeks level at it.
  std::string fewest_weeks() {
    // 'weekday 0' moves a date forward to Sunday, or leaves it if it is one, and '-6 days' goes
    // back to the Monday of that week. A Wednesday goes forward 4 days and back 6, to the Monday
    // two days before it. Weeks without records form no group and are not considered.
    const std::string weeks = "SELECT date(day, 'weekday 0', '-6 days') AS w, COUNT(*) AS n FROM demo GROUP BY 1";
    // One row with the lowest count and the number of weeks that have it. The second number
    // decides between the two sentences below.
    auto low = ref_->one("SELECT MIN(n), COUNT(*) FROM (" + weeks + ") WHERE n = (SELECT MIN(n) FROM (" + weeks + "))");
    // The earliest of the weeks at the lowest count. ISO dates sort as text in date order, so
    // ORDER BY w is enough.
    auto first = ref_->one("SELECT w FROM (" + weeks + ") WHERE n = " + low->text(0) + " ORDER BY w LIMIT 1");
    // One week alone is named outright. Otherwise the answer must say how many weeks share the
    // count and list them from the earliest on, because naming one would hide the others.
    if (low->integer(1) == 1)
      return "The week with the lowest number of records in **sales-2025** was **" + first->text(0) + "**, with " + low->text(0) +
             ".";
    return low->text(1) + " weeks share the lowest number of records in **sales-2025**, " + low->text(0) + " each: **" +
           first->text(0) + "**";
  }

  // Runs one turn with the given sources and no earlier conversation, so each question stands on
  // its own. The model field is left at its default, and the progress events are dropped because
  // only the finished answer is checked.
  agent::TurnOutput ask(const std::string& question, const std::vector<agent::Source>& sources) {
    agent::TurnInput in;
    in.question = question;
    in.mode = "agent";
    in.conversation_id = "q";
    in.workspace = workspace_;
    in.sources = sources;
    return agent::run_turn(in, [](const json&) { return true; });
  }

  // The three tables the first test asks about, as the analyst sees them. Each has its twin in
  // ref_.
  agent::Source demo_, shipments_, tickets_;
  agent::WorkspaceContext workspace_;
  // An in-memory database lives only as long as its connection, so this must stay open for the
  // whole test; reopening it would give an empty one.
  std::unique_ptr<store::Conn> ref_;
};

// One question with what its answer must and must not contain. The texts are matched exactly, bold
// marks and table bars included, so a change in the wording of answers has to be carried over
// here.
struct Case {
  std::string question;
  // A letter has a meaning only within the test that reads it: 's' is shipments in one list and
  // subscriptions in another. Loops that pass one fixed source do not look at it.
  char table;  // 'd' demo, 's' shipments, 't' tickets, 'o' the orders of the second test
  // Each of these texts has to be found, in no particular order. Pieces that must follow one
  // another are written as a single text with its line breaks.
  std::vector<std::string> present;
  // None of these may be found. They mostly name the wrong reading of a question, such as
  // "revenue" in an answer that should count orders.
  std::vector<std::string> absent = {};
  // Checked by looking for a bold number in the answer, so it also catches a refusal that goes on
  // to offer a figure.
  bool declined = false;  // must say it cannot answer, with no figure of its own
};

void expect_answer(const Case& c, const agent::TurnOutput& out) {
  // Matches a number alone between bold marks, such as "**1,234.50**" or "**-12**". A bold name
  // does not match, nor does "**25%**", as the percent sign stands before the closing marks. It is
  // static so that the expression is compiled once and not for each case.
  static const std::regex figure(R"(\*\*-?[\d,]+(\.\d+)?\*\*)");
  // The checks do not stop at the first failure, so one run reports each text that is at fault,
  // together with the question and the full answer.
  for (const auto& p : c.present)
    EXPECT_NE(out.answer.find(p), std::string::npos) << c.question << "\n  wants: " << p << "\n" << out.answer;
  for (const auto& p : c.absent)
    EXPECT_EQ(out.answer.find(p), std::string::npos) << c.question << "\n  must not say: " << p << "\n" << out.answer;
  if (c.declined) EXPECT_FALSE(std::regex_search(out.answer, figure)) << c.question << " gave a figure:\n" << out.answer;
}

// Puts each question of the list to one of the three tables. The expected texts are worked out by
// the helpers below, so they follow the seeded and generated data; only fixed facts, such as the
// 300 records and 7 columns of the demo table, are written out.
TEST_F(AgentQuestions, AnswersEachFormOrDeclines) {
  // The start of most expected figures; a case appends its own WHERE clause. On its own it is the
  // total revenue.
  const std::string all = "SELECT SUM(revenue) FROM demo";
  // Groups ranked by total revenue, the order in which answers list them. The filter includes its
  // own WHERE word and may be empty, which ranks the whole table.
  auto top = [&](const std::string& col, const std::string& where, std::size_t n) {
    return ranked("SELECT " + col + ", SUM(revenue) AS v FROM demo " + where + " GROUP BY 1 ORDER BY v DESC", n);
  };
  // The change from February to March as one figure, negative for a fall. With "1" as the
  // condition it covers the whole table. Dividing one region's change by the whole change gives
  // its part: a fall over a fall is positive, which is what "of the change" shows.
  auto mar_feb = [](const std::string& where) {
    return "SELECT SUM(CASE WHEN day LIKE '2025-03%' THEN revenue ELSE 0 END) - SUM(CASE WHEN day LIKE '2025-02%' THEN revenue"
           " ELSE 0 END) FROM demo WHERE " +
           where;
  };
  // Takes the first list by value and returns it extended, so a case can join computed rows with a
  // fixed sentence in one expression.
  auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // SQLite's %w gives 0 for Sunday to 6 for Saturday. Monday to Saturday are matched by number and
  // the ELSE branch takes the one left, Sunday. Used as a grouping column, it yields at most seven
  // groups.
  const std::string weekday =
      "CASE strftime('%w', day) WHEN '1' THEN 'Monday' WHEN '2' THEN 'Tuesday' WHEN '3' THEN 'Wednesday' WHEN '4' THEN"
      " 'Thursday' WHEN '5' THEN 'Friday' WHEN '6' THEN 'Saturday' ELSE 'Sunday' END";
  // The whole list, with its reference queries, is built before the first question is asked.
  // Figures are mostly looked for with the marks around them: "**500**" cannot be found inside
  // "**1,500**", while a bare 500 could. Where a wrong reading would give a plausible number, the
  // label is checked too, such as the period or the filter in brackets, and the wrong reading's
  // words are listed as not allowed.
  const std::vector<Case> cases = {
      // Filters: equals, excluding, whole words of the right column, the column word after the value.
      {"Revenue excluding Wholesale", 'd', {"**" + sql(all + " WHERE channel <> 'Wholesale'") + "**", "excluding Wholesale"}},
      {"How much revenue came from the Wholesale channel?", 'd', {"**" + sql(all + " WHERE channel = 'Wholesale'") + "**"}},
      {"What was revenue in the North?", 'd', {"**" + sql(all + " WHERE region = 'North'") + "**"}},
      {"How many orders over $1000?", 'd', {"**" + sql("SELECT COUNT(*) FROM demo WHERE revenue > 1000") + "** records"}},
      {"How many orders with revenue between 500 and 1,000?",
       'd',
       {"**" + sql("SELECT COUNT(*) FROM demo WHERE revenue BETWEEN 500 AND 1000") + "** records"}},
      {"Total revenue of orders under $100", 'd', {"**" + sql(all + " WHERE revenue < 100") + "**"}},
      // Side by side, ranking with a filter, top-N with values, counts per value.
      {"Compare North and South revenue",
       'd',
       table_rows("SELECT region, SUM(revenue) AS v FROM demo WHERE region IN ('North', 'South') GROUP BY 1 ORDER BY v DESC"),
       {"| East |", "| West |"}},
      {"Which region sold the most Trail Tents?", 'd', top("region", "WHERE product = 'Trail Tent'", 1)},
      {"Top 3 products by revenue", 'd', top("product", "", 3)},
      {"show the top values and counts for Region", 'd',
       ranked("SELECT region, COUNT(*) AS v FROM demo GROUP BY 1 ORDER BY v DESC", 4)},
      {"In sales-2025, show the top values and counts for \"Product\" and what stands out. Do not print the dataset.", 'd',
       ranked("SELECT product, COUNT(*) AS v FROM demo GROUP BY 1 ORDER BY v DESC", 5)},
      // Time: named months and quarters, ranges, relative periods said as such.
      {"Revenue between March and June",
       'd',
       {"**" + sql(all + " WHERE day >= '2025-03-01' AND day < '2025-07-01'") + "**", "March to June 2025"}},
      {"Revenue from January to March", 'd', {"**" + sql(all + " WHERE day >= '2025-01-01' AND day < '2025-04-01'") + "**"}},
      {"What was revenue in Q3?", 'd', {"**" + sql(all + " WHERE day >= '2025-07-01' AND day < '2025-10-01'") + "**", "Q3 2025"}},
      {"Revenue in March 2025", 'd', {"**" + sql(all + " WHERE day >= '2025-03-01' AND day < '2025-04-01'") + "**"}},
      {"Revenue last quarter",
       'd',
       {"**" + sql(all + " WHERE day >= '2025-10-01'") + "**", "Q4 2025, the latest quarter in the data"}},
      {"Revenue in the previous month",
       'd',
       {"**" + sql(all + " WHERE day >= '2025-11-01' AND day < '2025-12-01'") + "**", "the month before the latest"}},
      {"Compare Q1 and Q2",
       'd',
       {"| Q1 2025 | " + sql(all + " WHERE day < '2025-04-01'") + " |",
        "| Q2 2025 | " + sql(all + " WHERE day >= '2025-04-01' AND day < '2025-07-01'") + " |"}},
      // Aggregations and derived measures.
      {"What is the median revenue?",
       'd',
       {"**" +
        sql("SELECT AVG(revenue) FROM (SELECT revenue FROM demo ORDER BY revenue LIMIT 2 - (SELECT COUNT(*) FROM demo) % 2"
            " OFFSET ((SELECT COUNT(*) FROM demo) - 1) / 2)") +
        "**"}},
      {"What is the maximum revenue?", 'd', {"**" + sql("SELECT MAX(revenue) FROM demo") + "**"}},
      {"Average revenue", 'd', {"**" + sql("SELECT AVG(revenue) FROM demo") + "**"}},
      {"Which month had the highest revenue?",
       'd',
       {"was **" +
        ref_->one("SELECT substr(day, 1, 7), SUM(revenue) AS v FROM demo GROUP BY 1 ORDER BY v DESC LIMIT 1")->text(0) + "**"}},
      // Orders named as what is counted, over periods; periods level with each other all named.
      {"Which month had the most orders?",
       'd',
       {"Every month in **sales-2025** has the same number of records: " + sql("SELECT COUNT(*) / 12.0 FROM demo") + "."},
       {"revenue"}},
      // Shares: the named value's part of the whole, other conditions narrowing the whole.
      {"What share of revenue comes from Online?",
       'd',
       {"**Online** accounts for **" + pct("SELECT SUM(CASE WHEN channel = 'Online' THEN revenue END) / SUM(revenue) FROM demo") +
        "** of the total revenue in **sales-2025**: " + sql(all + " WHERE channel = 'Online'") + " of " + sql(all) + "."}},
      {"What percentage of orders are Wholesale?",
       'd',
       {"**Wholesale** accounts for **" + pct("SELECT AVG(channel = 'Wholesale') FROM demo") + "** of the number of records"}},
      {"What share of North revenue comes from Online?",
       'd',
       {"**Online** accounts for **" +
        pct("SELECT SUM(CASE WHEN channel = 'Online' THEN revenue END) / SUM(revenue) FROM demo WHERE region = 'North'") +
        "** of the total revenue in **sales-2025 (Region: North)**"}},
      {"What percent of orders are over $1000?",
       'd',
       {"**" + pct("SELECT AVG(revenue > 1000) FROM demo") + "** of the records in **sales-2025** have Revenue over 1,000: " +
        sql("SELECT COUNT(*) FROM demo WHERE revenue > 1000") + " of " + sql("SELECT COUNT(*) FROM demo") + "."}},
      {"What percent of North revenue comes from orders over $1000?",
       'd',
       {"**" + pct("SELECT SUM(CASE WHEN revenue > 1000 THEN revenue END) / SUM(revenue) FROM demo WHERE region = 'North'") +
        "** of the total revenue in **sales-2025 (Region: North)** comes from records with Revenue over 1,000"}},
      {"How many orders did we get in the last 30 days?",
       'd',
       {"**" + sql("SELECT COUNT(*) FROM demo WHERE day > date((SELECT MAX(day) FROM demo), '-30 days')") + "** records",
        "the last 30 days in the data"}},
      {"Revenue in the past three months",
       'd',
       {"**" + sql(all + " WHERE day >= '2025-10-01'") + "**", "the last 3 months in the data, 2025-10-01 to 2025-12-31"}},
      {"Which product grew the most from Q3 to Q4?",
       'd',
       {"grew the most from Q3 2025 to Q4 2025", "from **" + sql(all + " WHERE day >= '2025-07-01' AND day < '2025-10-01'") +
                                                     "** in Q3 2025 to **" + sql(all + " WHERE day >= '2025-10-01'") +
                                                     "** in Q4 2025"}},
      {"What share of revenue do North and Online have?", 'd', {"has both North and Online"}, {}, true},
      {"What was the revenue growth from Q1 to Q2?",
       'd',
       {"| Q1 2025 | " + sql(all + " WHERE day < '2025-04-01'") + " |",
        "| Q2 2025 | " + sql(all + " WHERE day >= '2025-04-01' AND day < '2025-07-01'") + " |"},
       {"per month"}},
      {"What is the revenue per order in the West?",
       'd',
       {"The average revenue in **sales-2025 (Region: West)** is **" +
        sql("SELECT AVG(revenue) FROM demo WHERE region = 'West'") + "**"}},
      {"Units per order by channel", 'd', table_rows("SELECT channel, AVG(units) AS v FROM demo GROUP BY 1 ORDER BY v DESC")},
      {"Compare Online and Retail revenue by quarter",
       'd',
       {"| Quarter | Online | Retail |",
        "| 2025-Q1 | " + sql(all + " WHERE channel = 'Online' AND day < '2025-04-01'") + " | " +
            sql(all + " WHERE channel = 'Retail' AND day < '2025-04-01'") + " |",
        "**Online** " + sql(all + " WHERE channel = 'Online'") + ", **Retail** " + sql(all + " WHERE channel = 'Retail'")}},
      // Rates: a total spread over the days or months of the span, never the average record.
      {"What was the average revenue per day in March?",
       'd',
       {"The average revenue per day in **sales-2025 (March 2025)** is **" +
        sql("SELECT SUM(revenue) / 31 FROM demo WHERE day LIKE '2025-03%'") + "**: " + sql(all + " WHERE day LIKE '2025-03%'") +
        " over the 31 days from 2025-03-01 to 2025-03-31."}},
      {"Average revenue per month", 'd', {"**" + sql("SELECT SUM(revenue) / 12 FROM demo") + "**", "over the 12 months"}},
      {"Average daily orders in December",
       'd',
       {"The average number of records per day in **sales-2025 (December 2025)** is **" +
        sql("SELECT COUNT(*) / 31.0 FROM demo WHERE day LIKE '2025-12%'") + "**"}},
      {"Average revenue per order by month",
       'd',
       {"| 2025-01 | " + sql("SELECT AVG(revenue) FROM demo WHERE day LIKE '2025-01%'")}},
      {"What is the median units per order?",
       'd',
       {"median",
        "**" +
            sql("SELECT AVG(units) FROM (SELECT units FROM demo ORDER BY units LIMIT 2 - (SELECT COUNT(*) FROM demo) % 2"
                " OFFSET ((SELECT COUNT(*) FROM demo) - 1) / 2)") +
            "**"}},
      {"How many orders did the North have in each quarter?",
       'd',
       {"| 2025-Q1 | " + sql("SELECT COUNT(*) FROM demo WHERE region = 'North' AND day < '2025-04-01'") + " |"}},
      {"Revenue by region by month",
       'd',
       {"Total revenue per month in **sales-2025**, by region:\n\n| Month | North | South | East | West |",
        "| 2025-02 | " + sql(all + " WHERE region = 'North' AND day LIKE '2025-02%'") + " | " +
            sql(all + " WHERE region = 'South' AND day LIKE '2025-02%'") + " | " +
            sql(all + " WHERE region = 'East' AND day LIKE '2025-02%'") + " | " +
            sql(all + " WHERE region = 'West' AND day LIKE '2025-02%'") + " |"}},
      {"What is the total revenue for orders with more than 10 units?",
       'd',
       {"The total revenue in **sales-2025 (Units over 10)** is **" + sql(all + " WHERE units > 10") + "**"}},
      {"Top 2 products in each region", 'd',
       with(ranked("SELECT product, SUM(revenue) AS v FROM demo WHERE region = 'West' GROUP BY 1 ORDER BY v DESC", 2),
            {"**North** (" + sql(all + " WHERE region = 'North'") + ")\n1. " +
             ranked("SELECT product, SUM(revenue) AS v FROM demo WHERE region = 'North' GROUP BY 1 ORDER BY v DESC", 1)[0]})},
      {"Best channel for each product by units",
       'd',
       {"The top channel by total units in each product of **sales-2025**:\n\n**Trail Tent** (" +
        sql("SELECT SUM(units) FROM demo WHERE product = 'Trail Tent'") + ")\n1. " +
        ranked("SELECT channel, SUM(units) AS v FROM demo WHERE product = 'Trail Tent' GROUP BY 1 ORDER BY v DESC", 1)[0] + " ("},
       {"\n2. "}},
      {"How many orders per region in each channel", 'd',
       ranked("SELECT region, COUNT(*) AS v FROM demo WHERE channel = 'Retail' GROUP BY 1 ORDER BY v DESC", 4)},
      {"What's the difference between North and South revenue?",
       'd',
       {"**North** is **" +
        sql("SELECT SUM(CASE WHEN region = 'North' THEN revenue END) - SUM(CASE WHEN region = 'South' THEN revenue END) FROM "
            "demo") +
        "** above **South** (" +
        pct("SELECT (SUM(CASE WHEN region = 'North' THEN revenue END) - SUM(CASE WHEN region = 'South' THEN revenue END)) /"
            " SUM(CASE WHEN region = 'South' THEN revenue END) FROM demo") +
        ")."}},
      // Days, and periods open at one end.
      {"Total revenue on 2025-03-15",
       'd',
       {"(2025-03-15)", "**" + sql("SELECT COALESCE(SUM(revenue), 0) FROM demo WHERE day = '2025-03-15'") + "**"}},
      {"Revenue since October",
       'd',
       {"**" + sql(all + " WHERE day >= '2025-10-01'") + "**", "since October 2025, 2025-10-01 to 2025-12-31"}},
      {"How many orders before April?",
       'd',
       {"**" + sql("SELECT COUNT(*) FROM demo WHERE day < '2025-04-01'") + "** records",
        "before April 2025, 2025-01-01 to 2025-03-31"}},
      {"Investigate the West region",
       'd',
       {"**sales-2025 (Region: West)**", sql("SELECT COUNT(*) FROM demo WHERE region = 'West'") + " records",
        "| Region | text | " + sql("SELECT COUNT(*) FROM demo WHERE region = 'West'") + " | 1 |"}},
      {"What's the total revenue for Camp Stove and Headlamp combined?",
       'd',
       {"(Product: Camp Stove, Headlamp)** is **" + sql(all + " WHERE product IN ('Camp Stove', 'Headlamp')") + "**"}},
      {"Compare revenue in the first half vs the second half of the year",
       'd',
       {"| H1 2025 | " + sql(all + " WHERE day < '2025-07-01'") + " |",
        "| H2 2025 | " + sql(all + " WHERE day >= '2025-07-01'") + " |"}},
      {"Revenue in H2 2025", 'd', {"**" + sql(all + " WHERE day >= '2025-07-01'") + "**", "H2 2025"}},
      {"Revenue not from the North", 'd', {"**" + sql(all + " WHERE region <> 'North'") + "**", "Region excluding North"}},
      // What has no records where asked: the values of the whole that the rows asked about lack.
      {"Which products did not sell in December?", 'd', {absent("product", "day LIKE '2025-12%'", 5)}},
      {"Which regions did not order Headlamps in January?",
       'd',
       {absent("region", "product = 'Headlamp' AND day LIKE '2025-01%'", 4)}},
      {"Which products never sold Online in March?", 'd', {absent("product", "channel = 'Online' AND day LIKE '2025-03%'", 5)}},
      {"What should I investigate first in sales-2025? Do not print the dataset.", 'd', {"suggest"}, {"couldn't answer"}},
      {"What were our top 3 days by revenue?",
       'd',
       {"The 3 days with the highest total revenue in **sales-2025**:\n\n1. **" +
            ref_->one("SELECT day FROM demo GROUP BY day ORDER BY SUM(revenue) DESC LIMIT 1")->text(0) +
            "**: " + sql("SELECT SUM(revenue) AS v FROM demo GROUP BY day ORDER BY v DESC LIMIT 1"),
        "\n3. **" + ref_->one("SELECT day FROM demo GROUP BY day ORDER BY SUM(revenue) DESC LIMIT 1 OFFSET 2")->text(0) + "**"}},
      {"Revenue YTD", 'd', {"2025 to date"}},
      {"Compare this month with last month",
       'd',
       {"| November 2025, the month before the latest in the data | " + sql(all + " WHERE day LIKE '2025-11%'") + " |",
        "| December 2025, the latest month in the data | " + sql(all + " WHERE day LIKE '2025-12%'") + " |"}},
      {"Revenue yesterday",
       'd',
       {"2025-12-30, the day before the latest in the data",
        "**" + sql("SELECT COALESCE(SUM(revenue), 0) FROM demo WHERE day = '2025-12-30'")}},
      {"Week over week revenue", 'd', {"| Week | Total revenue | Change |"}},
      {"How many orders were placed in each region last month?",
       'd',
       {"(December 2025, the latest month in the data)",
        ranked("SELECT region, COUNT(*) AS v FROM demo WHERE day LIKE '2025-12%' GROUP BY 1 ORDER BY v DESC", 1)[0]}},
      {"Orders last week vs the week before",
       'd',
       {"| the week of 2025-12-22, the week before the latest in the data | " +
        sql("SELECT COUNT(*) FROM demo WHERE day >= '2025-12-22' AND day < '2025-12-29'") + " |"}},
      {"What will revenue be tomorrow?", 'd', {"\"tomorrow\""}, {}, true},
      {"How much revenue per unit do tents bring?",
       'd',
       {"(Product: Trail Tent)", "**" + sql("SELECT SUM(revenue) / SUM(units) FROM demo WHERE product = 'Trail Tent'") + "**",
        "\"tents\" as Trail Tent"}},
      // Tickets: scores averaged, durations bounded, the busiest month counted.
      {"Which team has the lowest satisfaction?",
       't',
       {"The lowest 3 team values by average satisfaction",
        ranked("SELECT team, AVG(score) AS v FROM tickets GROUP BY 1 ORDER BY v", 1)[0]}},
      {"How many tickets took longer than 48 hours?",
       't',
       {"**" + sql("SELECT COUNT(*) FROM tickets WHERE hours > 48") + "** records"}},
      {"What is the busiest month?",
       't',
       {"Every month in **tickets** has the same number of records: " + sql("SELECT COUNT(*) / 5.0 FROM tickets")}},
      {"Which team resolves tickets?", 't', {}, {"per month"}},
      {"What fraction of urgent tickets are still open?",
       't',
       {"**Open** accounts for **" + pct("SELECT AVG(status = 'Open') FROM tickets WHERE priority = 'Urgent'") +
        "** of the number of records in **tickets (Priority: Urgent)**"}},
      {"Compare Billing and Technical satisfaction",
       't',
       {"| Billing | " + sql("SELECT AVG(score) FROM tickets WHERE team = 'Billing'") + " |"},
       {"plan"}},
      {"Tickets opened per week", 't', {"per week in **tickets**"}},
      {"Total weight between 2024 and 2025", 's', {"2024 to", "2025"}, {"couldn't answer"}},
      {"How many orders over 2000 are from the North?",
       'd',
       {"**" + sql("SELECT COUNT(*) FROM demo WHERE revenue > 2000 AND region = 'North'") + "** records"}},
      {"Total weight in 2025 vs 2024", 's', {"2024 is outside the data, which runs from 2025-01-"}, {"rose by"}},
      {"Which ticket had the most resolution hours?",
       't',
       {"with the highest resolution hours in **tickets**", sql("SELECT MAX(hours) FROM tickets") + " |"}},
      {"Are online sales going up or down?",
       'd',
       {"per month in **sales-2025 (Channel: Online)**",
        "| 2025-12 | " + sql(all + " WHERE channel = 'Online' AND day LIKE '2025-12%'") + " |"}},
      {"Which region improved the most in Q4 compared to Q3?",
       'd',
       {"grew the most from Q3 2025 to Q4 2025", "from **" + sql(all + " WHERE day >= '2025-07-01' AND day < '2025-10-01'") +
                                                     "** in Q3 2025 to **" + sql(all + " WHERE day >= '2025-10-01'") +
                                                     "** in Q4 2025"}},
      {"Compare Q2 and Q1",
       'd',
       {"| Q1 2025 | " + sql(all + " WHERE day < '2025-04-01'") + " | 75 |\n| Q2 2025 |",
        "From Q1 2025 to Q2 2025 the total revenue rose"}},
      {"What percentage of revenue does each channel contribute?",
       'd',
       {"| Wholesale | " + sql(all + " WHERE channel = 'Wholesale'") + " | " +
        pct("SELECT SUM(CASE WHEN channel = 'Wholesale' THEN revenue END) / SUM(revenue) FROM demo") + " |"}},
      {"Give me revenue for each product in Q2 and Q3",
       'd',
       {"| Product | Q2 2025 | Q3 2025 | Change |",
        "| Trail Tent | " + sql(all + " WHERE product = 'Trail Tent' AND day >= '2025-04-01' AND day < '2025-07-01'") + " | " +
            sql(all + " WHERE product = 'Trail Tent' AND day >= '2025-07-01' AND day < '2025-10-01'") + " |"}},
      {"Compare Q1 and Q2 revenue in the North",
       'd',
       {"in **sales-2025 (Region: North)**, period by period",
        "| Q1 2025 | " + sql(all + " WHERE region = 'North' AND day < '2025-04-01'") + " |"}},
      // One record, found by its figure.
      {"Which order had the highest revenue?",
       'd',
       // Two orders share the highest revenue: both are the answer.
       {"The " + sql("SELECT COUNT(*) FROM demo WHERE revenue = (SELECT MAX(revenue) FROM demo)") +
            " records with the highest revenue in **sales-2025**:",
        "| " + ref_->one("SELECT id FROM demo ORDER BY revenue DESC, id LIMIT 1")->text(0) + " |",
        "| " + ref_->one("SELECT id FROM demo ORDER BY revenue DESC, id LIMIT 1 OFFSET 1")->text(0) + " |"}},
      {"What is the smallest order?",
       'd',
       {"The record with the lowest revenue", "| " + ref_->one("SELECT id FROM demo ORDER BY revenue LIMIT 1")->text(0) + " |"}},
      {"What was the largest single order?",
       'd',
       {"| " + ref_->one("SELECT id FROM demo ORDER BY revenue DESC, id LIMIT 1")->text(0) + " |"}},
      {"Top 3 orders by revenue in the North",
       'd',
       {"The 3 records with the highest revenue in **sales-2025 (Region: North)**",
        "| " + ref_->one("SELECT id FROM demo WHERE region = 'North' ORDER BY revenue DESC LIMIT 1 OFFSET 2")->text(0) + " |"}},
      // Changes period over period, said in words or as "QoQ"; one year has no year before it.
      {"Show revenue quarter over quarter",
       'd',
       {"| Quarter | Total revenue | Change |", "| 2025-Q1 | " + sql(all + " WHERE day < '2025-04-01'") + " | – |"}},
      {"Revenue YoY", 'd', {"| 2025 | " + sql(all) + " | – |", "no year before it to compare with"}, {"The highest year"}},
      {"What was the MoM change in orders?", 'd', {"| Month | Number of records | Change |"}, {"couldn't answer"}},
      {"What's the revenue growth rate month over month?",
       'd',
       {"| Month | Total revenue | Change |", "| 2025-01 | " + sql(all + " WHERE day LIKE '2025-01%'") + " | – |",
        "| 2025-02 | " + sql(all + " WHERE day LIKE '2025-02%'") + " | +" +
            pct("SELECT (SUM(CASE WHEN day LIKE '2025-02%' THEN revenue END) - SUM(CASE WHEN day LIKE '2025-01%' THEN revenue "
                "END))"
                " / SUM(CASE WHEN day LIKE '2025-01%' THEN revenue END) FROM demo") +
            " |"},
       {"as Date"}},
      {"What is the AOV by channel?", 'd', table_rows("SELECT channel, AVG(revenue) AS v FROM demo GROUP BY 1 ORDER BY v DESC")},
      // Days of a month named in words, alone or as the ends of a range; a day no year has is not read.
      {"Revenue on March 15", 'd', {"(2025-03-15)** is **" + sql(all + " WHERE day = '2025-03-15'") + "**"}},
      {"Revenue from March 1st to the 10th of April",
       'd',
       {"(2025-03-01 to 2025-04-10)** is **" + sql(all + " WHERE day >= '2025-03-01' AND day <= '2025-04-10'") + "**"}},
      {"How many orders on 5 May 2025?", 'd', {"**" + sql("SELECT COUNT(*) FROM demo WHERE day = '2025-05-05'") + "** records"}},
      {"Revenue on February 29", 'd', {"\"29\""}, {}, true},
      {"Top 10 March orders by revenue", 'd', {"March 2025"}, {"2025-03-10"}},
      {"Top 3 products with revenue over 1,000 in 2025", 'd', {"**Trail Tent**"}, {"couldn't answer"}},
      {"Revenue after September", 'd', {"**" + sql(all + " WHERE day >= '2025-10-01'") + "**"}},
      {"Revenue by channel and region",
       'd',
       {"in each channel of **sales-2025**", "**Retail** (" + sql(all + " WHERE channel = 'Retail'") + ")",
        ranked("SELECT region, SUM(revenue) AS v FROM demo WHERE channel = 'Retail' GROUP BY 1 ORDER BY v DESC", 4)[3]}},
      {"Revenue in each region", 'd', table_rows("SELECT region, SUM(revenue) AS v FROM demo GROUP BY 1 ORDER BY v DESC")},
      {"Which week had the fewest orders", 'd', {fewest_weeks()}, {"revenue", "couldn't answer"}},
      {"Compare orders in March and April",
       'd',
       {"| March 2025 | " + sql("SELECT COUNT(*) FROM demo WHERE day LIKE '2025-03%'") + " |"},
       {"revenue"}},
      {"Show the order trend by month",
       'd',
       with(table_rows("SELECT substr(day, 1, 7), COUNT(*) FROM demo GROUP BY 1 ORDER BY 1"),
            {"Every month has the same number of records"}),
       {"revenue", "rose by 0%"}},
      {"Which month had the most tickets?", 't', {"has the same number of records"}, {"hours"}},
      {"Revenue per unit", 'd', {"**" + sql("SELECT SUM(revenue) / SUM(units) FROM demo") + "**"}, {"The total units"}},
      {"Average order value by channel", 'd',
       table_rows("SELECT channel, SUM(revenue) / COUNT(*) AS v FROM demo GROUP BY 1 ORDER BY v DESC")},
      {"Revenue by region", 'd', table_rows("SELECT region, SUM(revenue) AS v FROM demo GROUP BY 1 ORDER BY v DESC")},
      {"How many orders are there?", 'd', {"**" + sql("SELECT COUNT(*) FROM demo") + "** records"}},
      // Days of the week: the weekdays of the date split the records, not a series of days or weeks.
      {"Which day of the week has the most revenue?",
       'd',
       ranked("SELECT " + weekday + ", SUM(revenue) AS v FROM demo GROUP BY 1 ORDER BY v DESC", 7),
       {"**2025-"}},
      {"Show revenue by day of week",
       'd',
       table_rows("SELECT " + weekday + ", SUM(revenue) AS v FROM demo GROUP BY 1 ORDER BY v DESC"),
       {"| Week |"}},
      {"Which weekday has the most orders?",
       'd',
       ranked("SELECT " + weekday + ", COUNT(*) AS v FROM demo GROUP BY 1 ORDER BY v DESC", 7),
       {"revenue"}},
      {"Average revenue by weekday in the North", 'd',
       table_rows("SELECT " + weekday + ", AVG(revenue) AS v FROM demo WHERE region = 'North' GROUP BY 1 ORDER BY v DESC")},
      {"How many tickets were opened on each day of the week?", 't',
       table_rows("SELECT " + weekday + ", COUNT(*) AS v FROM tickets GROUP BY 1 ORDER BY v DESC")},
      {"Revenue on weekends", 'd', {"weekends"}, {}, true},
      {"Median revenue by day of the week", 'd', {"day of the week"}, {}, true},
      // Bounds on each group's figure, not on the records; on the records when they are named.
      {"Which regions had revenue over 50,000?",
       'd',
       with(table_rows("SELECT region, SUM(revenue) AS v FROM demo GROUP BY 1 HAVING v > 50000 ORDER BY v DESC"),
            {"**" + having("region", "SUM(revenue) > 50000") +
             "** of the 4 region values in **sales-2025** have total revenue over 50,000."}),
       {"Revenue over"}},
      {"How many products sold more than 100 units?",
       'd',
       {"**" + having("product", "SUM(units) > 100") +
        "** of the 5 product values in **sales-2025** have total units over 100."}},
      {"Which products have an average revenue above 500?",
       'd',
       table_rows("SELECT product, AVG(revenue) AS v FROM demo GROUP BY 1 HAVING v > 500 ORDER BY v DESC"),
       {"Revenue over"}},
      {"Which regions had more than 70 orders?",
       'd',
       table_rows("SELECT region, COUNT(*) AS v FROM demo GROUP BY 1 HAVING v > 70 ORDER BY v DESC"),
       {"Revenue over"}},
      {"Which products had at least 300 units?",
       'd',
       {"|---|---:|\n" + table_rows("SELECT product, SUM(units) AS v FROM demo GROUP BY 1 HAVING v >= 300 ORDER BY v DESC")[0]}},
      {"Revenue by product for orders over $1000", 'd',
       table_rows("SELECT product, SUM(revenue) AS v FROM demo WHERE revenue > 1000 GROUP BY 1 ORDER BY v DESC")},
      {"Which months had revenue over 20,000?", 'd', {"pick out the periods"}, {}, true},
      {"How many days had more than 3 orders?", 'd', {"name the column to count them by"}, {}, true},
      // A figure over the top few: of groups it is given, of records it is not read yet.
      {"What is the total revenue of the top 3 products?",
       'd',
       {"Together they account for **" +
        sql("SELECT SUM(v) FROM (SELECT SUM(revenue) AS v FROM demo GROUP BY product ORDER BY v DESC LIMIT 3)") + "**"}},
      {"What is the average revenue of the top 10 orders?", 'd', {"top 10 records"}, {}, true},
      {"What is the total revenue of the top 10 orders?", 'd', {"top 10 records"}, {}, true},
      {"How many orders were in the top 10% by revenue?", 'd', {"top 10% of the records"}, {}, true},
      // Two values against each other: how far apart, their ratio; a count's average per value.
      {"How much more revenue did North make than South?",
       'd',
       {"**North** is **" +
        sql("SELECT SUM(CASE WHEN region = 'North' THEN revenue ELSE -revenue END) FROM demo WHERE region IN"
            " ('North', 'South')") +
        "** above **South**"}},
      {"How many more orders did North have than South?",
       'd',
       {"**North** is **" +
        sql("SELECT SUM(CASE WHEN region = 'North' THEN 1 ELSE -1 END) FROM demo WHERE region IN ('North', 'South')") +
        "** above **South**"}},
      {"What is the ratio of Retail to Online revenue?",
       'd',
       {"The ratio of **Retail** to **Online** is **" +
        sql("SELECT SUM(CASE WHEN channel = 'Retail' THEN revenue END) / SUM(CASE WHEN channel = 'Online' THEN revenue END)"
            " FROM demo") +
        "**"}},
      {"What is the average number of orders per region?",
       'd',
       {"is **" + sql("SELECT COUNT(*) * 1.0 / COUNT(DISTINCT region) FROM demo") + "**"}},
      // Each month of a period; the value that grew most in the latest quarter, against the one before.
      {"What was revenue in each of the last 3 months?",
       'd',
       {"| 2025-10 | " + sql(all + " WHERE day LIKE '2025-10%'") + " |",
        "| 2025-12 | " + sql(all + " WHERE day LIKE '2025-12%'") + " |"},
       {"is **"}},
      {"Which region saw the most growth last quarter?",
       'd',
       {"**" +
        ref_->one("SELECT region FROM demo GROUP BY 1 ORDER BY SUM(CASE WHEN day >= '2025-10-01' THEN revenue WHEN day >="
                  " '2025-07-01' THEN -revenue ELSE 0 END) DESC LIMIT 1")
            ->text(0) +
        "** grew the most"}},
      {"What is the cumulative revenue by month?",
       'd',
       {"| Month | Total revenue | Cumulative |",
        "| 2025-03 | " + sql(all + " WHERE day LIKE '2025-03%'") + " | " + sql(all + " WHERE day < '2025-04-01'") + " |"}},
      {"Cumulative average revenue by month", 'd', {"running total"}, {}, true},
      // Speed is the average duration, lowest first; several values named as one part of the whole.
      {"Which team resolves tickets fastest?",
       't',
       ranked("SELECT team, AVG(hours) AS v FROM tickets GROUP BY 1 ORDER BY v ASC", 3),
       {"number of records"}},
      {"What share of tickets are high or urgent?",
       't',
       {"**" + pct("SELECT AVG(priority IN ('High', 'Urgent')) FROM tickets") +
        "** of the records in **tickets** have Priority High or Urgent"}},
      {"What percentage of urgent tickets are open or pending?",
       't',
       {"**" + pct("SELECT AVG(status IN ('Open', 'Pending')) FROM tickets WHERE priority = 'Urgent'") + "**"}},
      {"How many tickets had a satisfaction of 5?",
       't',
       {"**" + sql("SELECT COUNT(*) FROM tickets WHERE score = 5") + "** records"}},
      {"What percentage of tickets got a satisfaction below 3?",
       't',
       {"**" + pct("SELECT AVG(score < 3) FROM tickets") + "** of the records in **tickets** have Satisfaction under 3"}},
      {"Which priority takes the longest to resolve?", 't',
       ranked("SELECT priority, AVG(hours) AS v FROM tickets GROUP BY 1 ORDER BY v DESC", 4)},
      {"Which team handled more than 40 tickets?", 't',
       table_rows("SELECT team, COUNT(*) AS v FROM tickets GROUP BY 1 HAVING v > 40 ORDER BY v DESC")},
      // Two measures named: both given; both ends of one; what cannot be given both ways is said.
      {"Show revenue and units by region",
       'd',
       {"| Region | Total revenue | Share | Total units |",
        "| North | " + sql(all + " WHERE region = 'North'") + " | " +
            pct("SELECT SUM(CASE WHEN region = 'North' THEN revenue END) / SUM(revenue) FROM demo") + " | " +
            sql("SELECT SUM(units) FROM demo WHERE region = 'North'") + " |"}},
      {"Total units and revenue for Headlamp",
       'd',
       {"is **" + sql("SELECT SUM(units) FROM demo WHERE product = 'Headlamp'") + "**",
        "The total revenue is **" + sql(all + " WHERE product = 'Headlamp'") + "**"}},
      {"What are the minimum and maximum revenue?",
       'd',
       {"is **" + sql("SELECT MIN(revenue) FROM demo") + "** and the largest **" + sql("SELECT MAX(revenue) FROM demo") + "**"}},
      {"Revenue and units by month", 'd', {"names"}, {}, true},
      // Several questions in one message: each named back, none answered for the other.
      {"How many orders are there and what is the total revenue?", 'd', {"asks 2", "what is the total revenue"}, {}, true},
      {"Top product? Top region?", 'd', {"\"Top product\" and \"Top region\""}, {}, true},
      {"Which region has the highest revenue and which has the lowest?", 'd',
       ranked("SELECT region, SUM(revenue) AS v FROM demo GROUP BY 1 ORDER BY v", 4)},
      // "May" the month where nothing else can be meant; a summary of part of the data splits it by
      // what splits it, never by order numbers.
      {"Summarise May",
       'd',
       {"(May 2025)** (csv) holds " + sql("SELECT COUNT(*) FROM demo WHERE day LIKE '2025-05%'") + " records"},
       {"**Order ID**"}},
      {"What may have caused the drop in December?", 'd', {"in December 2025"}, {"couldn't answer"}},
      {"Give me the numbers for Q3",
       'd',
       {"(Q3 2025)** (csv) holds " + sql("SELECT COUNT(*) FROM demo WHERE day >= '2025-07-01' AND day < '2025-10-01'") +
        " records"}},
      {"Show revenue stats by region", 'd', table_rows("SELECT region, SUM(revenue) AS v FROM demo GROUP BY 1 ORDER BY v DESC")},
      {"What was revenue in 2024?", 'd', {"The data runs from 2025-01-01 to 2025-12-31."}},
      // Bounds at the average: of the rows asked about, or of the groups' figures.
      {"How many orders were above the average revenue?",
       'd',
       {"**" + sql("SELECT COUNT(*) FROM demo WHERE revenue > (SELECT AVG(revenue) FROM demo)") + "** records"}},
      {"How many orders in the North were below the average revenue?",
       'd',
       {"**" +
        sql("SELECT COUNT(*) FROM demo WHERE region = 'North' AND revenue < (SELECT AVG(revenue) FROM demo WHERE region ="
            " 'North')") +
        "** records"}},
      {"Which products have revenue above average?",
       'd',
       table_rows("SELECT product, SUM(revenue) AS v FROM demo GROUP BY 1 HAVING v > (SELECT SUM(revenue) / COUNT(DISTINCT"
                  " product) FROM demo) ORDER BY v DESC"),
       {"over 0"}},
      {"What is the best selling product in each month?",
       'd',
       {"2025-04 **" +
        ref_->one("SELECT product FROM demo WHERE day LIKE '2025-04%' GROUP BY 1 ORDER BY SUM(revenue) DESC LIMIT 1")->text(0) +
        "** (" + sql("SELECT MAX(v) FROM (SELECT SUM(revenue) AS v FROM demo WHERE day LIKE '2025-04%' GROUP BY product)") +
        ")"}},
      // Misspelt names: matched, and said which name was used.
      {"wich prodcut sold the most untis?", 'd',
       with(ranked("SELECT product, SUM(units) AS v FROM demo GROUP BY 1 ORDER BY v DESC", 1), {"\"prodcut\" as Product"})},
      // Why it changed, split by segment; advice with the number behind each point.
      {"Why did revenue drop in March?",
       'd',
       {"from **" + sql(all + " WHERE day LIKE '2025-02%'") + "** in February 2025 to **" +
            sql(all + " WHERE day LIKE '2025-03%'") + "** in March 2025",
        "**North** " + sql(mar_feb("region = 'North'")) + " (" +
            pct("SELECT (" + mar_feb("region = 'North'") + ") / (" + mar_feb("1") + ")") + " of the change)"}},
      {"What should I do to grow online sales?",
       'd',
       {"(Channel: Online)",
        "**Trail Tent** brings " + pct("SELECT SUM(CASE WHEN product = 'Trail Tent' THEN revenue END) / SUM(revenue) FROM demo"
                                       " WHERE channel = 'Online'"),
        "2025-08 (" + sql(all + " WHERE channel = 'Online' AND day LIKE '2025-08%'") + ")"}},
      // What it must decline: nothing in the data to count or match.
      {"How many customers do we have?", 'd', {"customer"}, {"holds"}, true},
      {"What is the revenue for premium members?", 'd', {"premium"}, {}, true},
      {"Summarise sales-2025 and highlight what needs attention", 'd', {"300 records with 7 columns"}},
      // US dates and no revenue column.
      {"Total weight shipped in March",
       's',
       {"**" + sql("SELECT SUM(weight) FROM ship WHERE day >= '2025-03-01' AND day < '2025-04-01'") + "**"}},
      {"Packages by warehouse", 's', table_rows("SELECT warehouse, SUM(packages) AS v FROM ship GROUP BY 1 ORDER BY v DESC")},
      {"Average weight excluding BlueLine", 's', {"**" + sql("SELECT AVG(weight) FROM ship WHERE carrier <> 'BlueLine'") + "**"}},
      {"How many shipments by carrier?", 's', ranked("SELECT carrier, COUNT(*) AS v FROM ship GROUP BY 1 ORDER BY v DESC", 2)},
      {"What was the total revenue?", 's', {"couldn't answer"}, {}, true},
      // Support tickets: counts, averages, an incomplete last month.
      {"How many urgent tickets are open?",
       't',
       {"**" + sql("SELECT COUNT(*) FROM tickets WHERE priority = 'Urgent' AND status = 'Open'") + "** records"}},
      {"Average resolution hours by team", 't',
       table_rows("SELECT team, AVG(hours) AS v FROM tickets GROUP BY 1 ORDER BY v DESC")},
      {"Number of tickets by month", 't',
       with(table_rows("SELECT substr(day, 1, 7), COUNT(*) FROM tickets GROUP BY 1 ORDER BY 1"), {"2025-05 is incomplete"})},
      {"Tickets per priority excluding Low",
       't',
       table_rows("SELECT priority, COUNT(*) AS v FROM tickets WHERE priority <> 'Low' GROUP BY 1 ORDER BY v DESC"),
       {"| Low |"}},
  };
  // The analyst gets one table at a time, so a question cannot be answered from the wrong one. 'd'
  // and 's' are tested for and other letters mean tickets. Each case is a turn of its own and a
  // failure does not keep the later ones from running.
  for (const auto& c : cases)
    expect_answer(c, ask(c.question, {c.table == 'd' ? demo_ : c.table == 's' ? shipments_ : tickets_}));
}

// Two date columns and a customer column: which date a question means, values counted once.
TEST_F(AgentQuestions, ReadsWhichDateAndWhatIsCounted) {
  // The rows are placed so that the readings differ. The first order was placed in February and
  // shipped in March, and the fifth was placed in March and shipped in April. Acme has four
  // orders, so counting records and counting customers give different results: Germany has 6
  // orders but 3 customers.
  const std::vector<std::vector<std::string>> rows = {
      {"2024-02-27", "2024-03-02", "Acme", "Germany", "120", "0.1"},
      {"2024-03-01", "2024-03-02", "Birch", "France", "80", "0"},
      {"2024-03-05", "2024-03-07", "Acme", "Germany", "200", "0"},
      {"2024-03-09", "2024-03-10", "Cobalt", "Germany", "50", "0.05"},
      {"2024-03-28", "2024-04-02", "Delta", "Norway", "310", "0.15"},
      {"2024-04-03", "2024-04-04", "Acme", "Germany", "90", "0"},
      {"2024-04-10", "2024-04-12", "Birch", "France", "60", "0"},
      {"2024-04-15", "2024-04-16", "Evergreen", "Spain", "40", "0.1"},
      {"2024-04-20", "2024-04-22", "Acme", "Germany", "75", "0"},
      {"2024-04-29", "2024-05-03", "Fjord", "Norway", "150", "0.05"},
      {"2024-05-02", "2024-05-03", "Granite", "Germany", "30", "0"},
      {"2024-05-06", "2024-05-08", "Delta", "Norway", "95", "0"},
  };
  // This table exists only for this test. It sits in the same in-memory database as the three
  // shared ones and goes away with it.
  ref_->exec_script("CREATE TABLE orders (ordered TEXT, shipped TEXT, customer TEXT, country TEXT, amount REAL, discount REAL);");
  // Both dates, the customer and the country stay text; amount and discount become numbers.
  for (const auto& r : rows)
    ref_->exec("INSERT INTO orders VALUES (?, ?, ?, ?, ?, ?)", {r[0], r[1], r[2], r[3], std::stod(r[4]), std::stod(r[5])});
  // The headers differ from the reference columns on purpose of the comparison: questions use
  // words such as "shipped" or "revenue", and the analyst has to link them to "Ship Date" and
  // "Amount", while the SQL names its columns directly.
  auto orders = stored_table("orders-2024", {"Order Date", "Ship Date", "Customer", "Country", "Amount", "Discount"}, rows);
  // Four orders were shipped in March and four were placed in March, so the count alone cannot
  // show which date was used; the label in brackets does. Revenue by ship month tells them apart
  // by figure: 450 for March, against 640 by order date. Revenue per customer is 1,300 over 7
  // customers, 185.71, and not the 108.33 of an average order. France and Spain both have one
  // customer, so the queries also sort by name to fix the order of a tie.
  const std::vector<Case> cases = {
      {"Which country has the most customers?",
       'o',
       ranked("SELECT country, COUNT(DISTINCT customer) AS v FROM orders GROUP BY 1 ORDER BY v DESC, 1", 4),
       {"**Acme**"}},
      {"How many customers in each country?", 'o',
       table_rows("SELECT country, COUNT(DISTINCT customer) AS v FROM orders GROUP BY 1 ORDER BY v DESC, 1")},
      {"How many orders were shipped in March?",
       'o',
       {"(Ship Date March 2024)** holds **" + sql("SELECT COUNT(*) FROM orders WHERE shipped LIKE '2024-03%'") + "**"}},
      {"How many orders by order date in March?",
       'o',
       {"(Order Date March 2024)** holds **" + sql("SELECT COUNT(*) FROM orders WHERE ordered LIKE '2024-03%'") + "**"}},
      {"Revenue by ship month",
       'o',
       {"| 2024-03 | " + sql("SELECT SUM(amount) FROM orders WHERE shipped LIKE '2024-03%'") + " |"}},
      {"Which customers ordered more than 2 times?",
       'o',
       table_rows("SELECT customer, COUNT(*) AS v FROM orders GROUP BY 1 HAVING v > 2 ORDER BY v DESC"),
       {"Amount over"}},
      {"What is the average time to ship?", 'o', {"durations"}, {}, true},
      // A number column said to be there or not is a condition; the customers' totals averaged.
      {"How many orders had a discount?", 'o', {"**" + sql("SELECT COUNT(*) FROM orders WHERE discount > 0") + "** records"}},
      {"What percentage of orders had a discount?",
       'o',
       {"**" + pct("SELECT AVG(discount > 0) FROM orders") + "** of the records in **orders-2024** have Discount over 0"}},
      {"How many orders had no discount?", 'o', {"**" + sql("SELECT COUNT(*) FROM orders WHERE discount = 0") + "** records"}},
      {"Average revenue per customer", 'o', {"is **" + sql("SELECT SUM(amount) / COUNT(DISTINCT customer) FROM orders") + "**"}},
      {"List all customers", 'o', table_rows("SELECT customer, SUM(amount) AS v FROM orders GROUP BY 1 ORDER BY v DESC")},
      {"Which customers bought from us?", 'o',
       table_rows("SELECT customer, SUM(amount) AS v FROM orders GROUP BY 1 ORDER BY v DESC")},
  };
  // Each question gets the same single table, so the letter 'o' is not looked at.
  for (const auto& c : cases) expect_answer(c, ask(c.question, {orders}));
}

// Rates known by name (click-through and conversion rates, ROAS, cost per click) are one total
// over another, never one of the two totals; the words say what is counted.
TEST_F(AgentQuestions, ReadsNamedRatesAndWhatTheWordsCount) {
  // Eighteen campaign days, three in each month from January to June. Each campaign keeps to one
  // channel, and Email carries two of them. The daily rates vary a good deal, so a rate taken from
  // totals differs from the average of the daily rates and an answer shows which was used.
  const std::vector<std::vector<std::string>> rows = {
      {"2024-01-05", "Spring Sale", "Email", "146.42", "6102", "123", "7", "375.62"},
      {"2024-01-14", "Retarget", "Social", "286.79", "6341", "297", "9", "519.61"},
      {"2024-01-23", "Newsletter", "Email", "66.26", "6316", "76", "3", "164.21"},
      {"2024-02-05", "Retarget", "Social", "66.70", "4119", "130", "10", "286.69"},
      {"2024-02-14", "Newsletter", "Email", "49.81", "3289", "56", "6", "302.86"},
      {"2024-02-23", "Search Core", "Search", "15.04", "1589", "24", "2", "40.14"},
      {"2024-03-05", "Newsletter", "Email", "121.19", "8138", "83", "8", "213.07"},
      {"2024-03-14", "Search Core", "Search", "51.96", "2363", "50", "5", "235.57"},
      {"2024-03-23", "Spring Sale", "Email", "32.06", "2677", "46", "5", "293.02"},
      {"2024-04-05", "Search Core", "Search", "59.94", "4139", "90", "5", "129.14"},
      {"2024-04-14", "Spring Sale", "Email", "38.01", "1533", "35", "3", "131.52"},
      {"2024-04-23", "Retarget", "Social", "209.64", "6797", "159", "9", "353.07"},
      {"2024-05-05", "Spring Sale", "Email", "41.92", "3586", "62", "4", "120.99"},
      {"2024-05-14", "Retarget", "Social", "126.42", "8692", "94", "9", "186.50"},
      {"2024-05-23", "Newsletter", "Email", "266.91", "7453", "199", "12", "457.35"},
      {"2024-06-05", "Retarget", "Social", "81.49", "6797", "117", "13", "652.98"},
      {"2024-06-14", "Newsletter", "Email", "372.60", "8615", "368", "26", "1448.42"},
      {"2024-06-23", "Search Core", "Search", "156.05", "3055", "125", "4", "207.56"},
  };
  // Both the spend and the counts are REAL. With whole-number columns SQLite would divide clicks
  // by impressions as integers and give 0.
  ref_->exec_script(
      "CREATE TABLE ads (day TEXT, campaign TEXT, channel TEXT, spend REAL, impressions REAL, clicks REAL, conversions REAL,"
      " revenue REAL);");
  // Day, campaign and channel are the three text columns; the five measures after them are
  // converted to numbers.
  fill("ads", rows, 3);
  // The table's name takes part in the reading as well: one question asks for "campaigns", which
  // here means values of the Campaign column and not records.
  auto ads = stored_table("campaigns",
                          {"Date", "Campaign", "Channel", "Spend", "Impressions", "Clicks", "Conversions", "Revenue"}, rows);
  // Percentages are shown to two decimals: "2.53%".
  auto percent_rows = [&](const std::string& query) {
    // Starts from plain table rows and puts the percent sign in front of the closing space and
    // bar, the last two characters: "| Email | 2.53 |" becomes "| Email | 2.53% |". The query
    // therefore has to give percentages already multiplied by 100, unlike those passed to pct.
    auto out = table_rows(query);
    for (auto& row : out) row.insert(row.size() - 2, "%");
    return out;
  };
  // One total over another, multiplied first by 100.0. It is an aggregate without a FROM clause,
  // so it can be used in a SELECT list or in HAVING and gives the rate of whatever group surrounds
  // it.
  const std::string ctr = "100.0 * SUM(clicks) / SUM(impressions)";
  // Adds a single text to a list, where the helper of the same name in the first test joins two
  // lists.
  auto with = [](std::vector<std::string> a, const std::string& b) {
    a.push_back(b);
    return a;
  };
  // Rates are checked as totals over totals: Email's conversion rate is 74 conversions over 1,048
  // clicks, 7.06%. Above a click-through rate of 2.5% only Search Core remains, at 2.59%, so 1 of
  // the 4 campaigns is expected. No campaign reaches a spend of 1,000, the highest being
  // Newsletter with 876.77, so that case has no rows to look for and only rules out the claim that
  // there are no records. The Search channel holds nothing but Search Core, so only the label can
  // show which was matched.
  const std::vector<Case> cases = {
      {"Which channel has the best conversion rate?",
       'c',
       {ranked("SELECT channel, 100.0 * SUM(conversions) / SUM(clicks) AS v FROM ads GROUP BY 1 ORDER BY v DESC", 1)[0] + "%",
        "by conversion rate"}},
      {"What is the click-through rate by channel?", 'c',
       percent_rows("SELECT channel, " + ctr + " AS v FROM ads GROUP BY 1 ORDER BY v DESC")},
      {"What is the cost per click for each campaign?", 'c',
       table_rows("SELECT campaign, SUM(spend) / SUM(clicks) AS v FROM ads GROUP BY 1 ORDER BY v DESC")},
      {"What is the ROAS by campaign?", 'c',
       table_rows("SELECT campaign, SUM(revenue) / SUM(spend) AS v FROM ads GROUP BY 1 ORDER BY v DESC")},
      {"CTR by month", 'c', percent_rows("SELECT substr(day, 1, 7), " + ctr + " FROM ads GROUP BY 1 ORDER BY 1")},
      {"Revenue per click by month", 'c',
       table_rows("SELECT substr(day, 1, 7), SUM(revenue) / SUM(clicks) FROM ads GROUP BY 1 ORDER BY 1")},
      {"Compare CTR in Q1 and Q2",
       'c',
       {"| Q1 2024 | " + sql("SELECT " + ctr + " FROM ads WHERE day < '2024-04-01'") + "% |", "percentage points"}},
      {"Which campaigns have a CTR above 2.5%?", 'c',
       with(percent_rows("SELECT campaign, " + ctr + " AS v FROM ads GROUP BY 1 HAVING v > 2.5 ORDER BY v DESC"),
            "**" + ref_->one("SELECT COUNT(*) FROM (SELECT campaign FROM ads GROUP BY 1 HAVING " + ctr + " > 2.5)")->text(0) +
                "** of the 4 campaign values")},
      {"Which channel converts best?", 'c', {"by conversion rate"}},
      // Nothing to take off: "net" is said to be read as the column itself, not dropped unsaid.
      {"What is the net revenue?", 'c', {"I read \"net revenue\" as Revenue", "**" + sql("SELECT SUM(revenue) FROM ads") + "**"}},
      // Beside a rate by group, the months' change is of the total, said as such.
      {"Revenue per click by channel", 'c', {"Revenue rose"}, {"Revenue per click rose"}},
      {"Show me conversions per day for the last 2 weeks", 'c',
       table_rows("SELECT day, SUM(conversions) FROM ads WHERE day >= '2024-06-10' GROUP BY 1 ORDER BY 1")},
      {"What is the CPC for Email?",
       'c',
       {"**" + sql("SELECT SUM(spend) / SUM(clicks) FROM ads WHERE channel = 'Email'") + "**"}},
      {"Why did the CTR drop in May?", 'c', {"couldn't answer"}, {}, true},
      {"Cumulative CTR by month", 'c', {"couldn't answer"}, {}, true},
      {"What is the revenue rate by channel?", 'c', {"couldn't answer"}, {}, true},
      // "spent" is the spend; "campaigns" of a campaigns table are its Campaign values.
      {"Which campaign spent the most in March?", 'c',
       ranked("SELECT campaign, SUM(spend) AS v FROM ads WHERE day LIKE '2024-03%' GROUP BY 1 ORDER BY v DESC", 3)},
      {"Which campaigns had spend over 1,000?",
       'c',
       table_rows("SELECT campaign, SUM(spend) AS v FROM ads GROUP BY 1 HAVING v > 1000 ORDER BY v DESC"),
       {"no records"}},
      // "Search Core" is a campaign; the "Search" in it is not also a channel.
      {"What is the total number of impressions for Search Core?",
       'c',
       {"**" + sql("SELECT SUM(impressions) FROM ads WHERE campaign = 'Search Core'") + "**"},
       {"Channel: Search"}},
  };
  // All of these questions go to the campaign table; the letter 'c' is only a mark.
  for (const auto& c : cases) expect_answer(c, ask(c.question, {ads}));

  // An employees table: hires counted by the date they name, "Sales" a department, not revenue,
  // and a change by hire month said as such.
  const std::vector<std::vector<std::string>> staff = {
      {"E1", "Sales", "2019-03-04", "52000"},   {"E2", "Sales", "2020-06-01", "61000"},
      {"E3", "Finance", "2020-09-15", "83000"}, {"E4", "Support", "2021-01-11", "45000"},
      {"E5", "Finance", "2021-04-19", "91000"}, {"E6", "Support", "2021-08-02", "47000"},
      {"E7", "Sales", "2022-02-14", "58000"},   {"E8", "Support", "2022-03-03", "90000"},
  };
  // "Sales" is a value of Department here and "Salary" the only number column, so the usual words
  // for revenue point to something else in this table.
  auto employees = stored_table("employees", {"Name", "Department", "Hire Date", "Salary"}, staff);
  // Small enough to count by hand, so the figures are written out and no reference table is made.
  // Three of the eight people are in Sales, 37.5%. Three were hired in 2021 and two in 2020.
  // Finance averages 83,000 and 91,000 to 87,000. The month before the last has 58,000 and the
  // last 90,000, a rise of 55.2%, which is a change in the salaries of those hired and must not be
  // worded as a pay rise.
  const std::vector<Case> people = {
      {"Show hires by year", 'e', {"| 2021 | 3 |", "| 2020 | 2 |", "Number of records"}, {"Total salary"}},
      {"What percentage of employees are in Sales?", 'e', {"**37.5%** of the number of records"}},
      {"What is the average salary by department?",
       'e',
       {"| Finance | 87,000 |", "Total salary by hire date rose 55.2% in 2022-03 against 2022-02"},
       {"Salary rose"}},
  };
  // Each question is put to the employees table alone.
  for (const auto& c : people) expect_answer(c, ask(c.question, {employees}));

  // Orders with a profit: losses are a condition on it, a margin is profit over sales.
  const std::vector<std::vector<std::string>> sold = {
      {"2024-10-02", "East", "Chairs", "420.50", "3", "-35.20"}, {"2024-10-09", "West", "Paper", "35.10", "6", "9.80"},
      {"2024-10-17", "East", "Phones", "910.00", "2", "120.40"}, {"2024-11-03", "West", "Chairs", "250.00", "1", "-12.75"},
      {"2024-11-20", "South", "Paper", "48.60", "9", "14.10"},   {"2024-12-01", "South", "Phones", "640.00", "4", "-58.00"},
      {"2024-12-12", "East", "Paper", "22.40", "2", "6.30"},     {"2024-12-28", "West", "Phones", "1200.00", "5", "210.00"},
      {"2025-01-06", "East", "Chairs", "310.00", "2", "-4.10"},
  };
  // Profit may be below zero, which is what the questions about losses look at. The names differ
  // from the stored headers: sub stands for Sub-Category and day for Order Date.
  ref_->exec_script("CREATE TABLE sold (day TEXT, region TEXT, sub TEXT, sales REAL, quantity REAL, profit REAL);");
  // Day, region and sub-category are text. std::stod reads the minus sign, so the losses keep
  // their sign.
  fill("sold", sold, 3);
  // The last row falls in January of the next year, so a question about the fourth quarter has
  // something to leave out.
  auto store = stored_table("superstore", {"Order Date", "Region", "Sub-Category", "Sales", "Quantity", "Profit"}, sold);
  // A loss can be meant per record or per group. Four of the nine orders lost money, one of them
  // for Phones, yet Phones gains 272.40 in total; only Chairs, at -52.05, is a losing
  // sub-category. Units for the quarter are 32, without the 2 of January. The margin is total
  // profit over total sales: East has 87.40 over 1,662.90, or 5.26%.
  const std::vector<Case> profits = {
      {"How many orders lost money?", 'p', {"**" + sql("SELECT COUNT(*) FROM sold WHERE profit < 0") + "** records"}},
      {"Which sub-categories are losing money?",
       'p',
       table_rows("SELECT sub, SUM(profit) AS v FROM sold GROUP BY 1 HAVING v < 0 ORDER BY v DESC"),
       {"| Phones |", "| Paper |"}},
      {"What share of orders lost money?", 'p', {"**" + pct("SELECT AVG(profit < 0) FROM sold") + "** of the records"}},
      {"How many units did we sell in Q4 2024?",
       'p',
       {"**" + sql("SELECT SUM(quantity) FROM sold WHERE day BETWEEN '2024-10-01' AND '2024-12-31'") + "**"}},
      {"What is the profit margin by region?", 'p',
       percent_rows("SELECT region, 100.0 * SUM(profit) / SUM(sales) AS v FROM sold GROUP BY 1 ORDER BY v DESC")},
  };
  // One table for the whole list, so the letter 'p' is not looked at.
  for (const auto& c : profits) expect_answer(c, ask(c.question, {store}));

  // Subscriptions: an ending is dated by the End Date, customers are counted, not their MRR.
  const std::vector<std::vector<std::string>> subs = {
      {"C01", "Pro", "2022-05-02", "2023-01-15", "99", "Churned"},
      {"C02", "Starter", "2022-07-11", "", "29", "Active"},
      {"C03", "Enterprise", "2022-11-20", "2023-06-30", "499", "Churned"},
      {"C04", "Pro", "2023-02-01", "2024-02-10", "99", "Churned"},
      {"C05", "Pro", "2023-03-14", "", "99", "Active"},
      {"C06", "Starter", "2023-04-22", "2023-09-01", "29", "Churned"},
      {"C07", "Enterprise", "2023-08-08", "", "499", "Active"},
      {"C08", "Starter", "2021-12-30", "2023-03-03", "29", "Churned"},
  };
  // MRR stands between text columns, so the rows cannot go through fill, which expects the text
  // columns first, and are inserted one by one below.
  ref_->exec_script("CREATE TABLE subs (customer TEXT, plan TEXT, started TEXT, ended TEXT, mrr REAL, status TEXT);");
  // A subscription that still runs has an empty End Date. It is stored as empty text, which no
  // year prefix matches, so active customers never count as ended in a period.
  for (const auto& r : subs)
    ref_->exec("INSERT INTO subs VALUES (?, ?, ?, ?, ?, ?)", {r[0], r[1], r[2], r[3], std::stod(r[4]), r[5]});
  // The order of the columns puts Start Date before End Date, so taking the first date column for
  // each question would give wrong counts here.
  auto subscriptions = stored_table("subscriptions", {"Customer", "Plan", "Start Date", "End Date", "MRR", "Status"}, subs);
  // Four customers ended in 2023, while only two of the churned ones started in that year, so the
  // count shows which date was used and the label confirms it. Starter has two churned customers;
  // ranking by MRR would put Enterprise first with its 499. Two of the eight customers are on
  // Enterprise, 25%.
  const std::vector<Case> customers = {
      {"How many customers churned in 2023?",
       's',
       {"**" + sql("SELECT COUNT(*) FROM subs WHERE status = 'Churned' AND ended LIKE '2023%'") + "**", "End Date 2023"}},
      {"Which plan has the most churned customers?", 's', {"by number of different customer values", "**Starter**: 2"}},
      {"What percentage of customers are on Enterprise?",
       's',
       {"**" + pct("SELECT AVG(plan = 'Enterprise') FROM subs") + "** of the number of records"}},
  };
  // The letter 's' stands for subscriptions here and is not read by the loop.
  for (const auto& c : customers) expect_answer(c, ask(c.question, {subscriptions}));

  // Inventory, one record per product: comparisons of two columns and a stock's value are
  // declined; "out of stock" is a stock of zero.
  Dice dice{3u};
  // Filled by a generator with its own seed, so changes to the shared tables in SetUp leave the
  // inventory as it is.
  std::vector<std::vector<std::string>> items;
  const char* suppliers[] = {"Acme", "Bolt", "Cedar"};
  // Unlike the other tables, this one has no date, so none of its questions can be answered by
  // period.
  ref_->exec_script("CREATE TABLE inv (sku TEXT, supplier TEXT, stock REAL, reorder REAL, cost REAL, price REAL);");
  // Twenty-four products, numbered from SKU-100 to SKU-123, each in one record. Counting records
  // and counting different SKUs therefore give the same 24.
  for (int i = 0; i < 24; ++i) {
    // The cost is drawn in whole cents, 200 to 5,199. Rows 0, 7, 14 and 21 get a stock of zero
    // without a draw, so there are at least four products out of stock whatever the generator
    // gives; a drawn stock may be zero as well, and the reference query counts those too.
    int cost_cents = 200 + dice.below(5000), stock = i % 7 == 0 ? 0 : dice.below(300);
    // The reorder level is 20 to 60 in steps of 10. The price is 1.2 to 2.3 times the cost: 1,000
    // cents times 12 over 1,000 is 12.00 for a cost of 10.00. The draws run from left to right, as
    // values in a braced list are evaluated in order.
    items.push_back({"SKU-" + std::to_string(100 + i), suppliers[dice.below(3)], std::to_string(stock),
                     std::to_string(20 + 10 * dice.below(5)), format_number(cost_cents / 100.0),
                     format_number(cost_cents * (12 + dice.below(12)) / 1000.0)});
    // A reference to the row just stored. It is used up before the next row is pushed, which could
    // move the rows in memory and leave it dangling.
    const auto& r = items.back();
    // The price is read back from the text the analyst gets, so rounding is the same on both
    // sides. It stays below 120, so it has no grouping comma at which std::stod would stop.
    ref_->exec("INSERT INTO inv VALUES (?, ?, ?, ?, ?, ?)",
               {r[0], r[1], static_cast<double>(stock), std::stod(r[3]), cost_cents / 100.0, std::stod(r[5])});
  }
  // "Stock" and "Reorder Level" are both quantities, and "Unit Cost" and "Unit Price" both
  // amounts, so a question has to be matched to the right one of a close pair.
  auto inventory = stored_table("inventory", {"SKU", "Supplier", "Stock", "Reorder Level", "Unit Cost", "Unit Price"}, items);
  // A stock value would need Stock times a unit amount in each record, and the reorder question
  // compares two columns within a record. Each is declined with its reason named, and no total of
  // one column may be given in its place. The highest unit price is a single record and not a sum,
  // which is why "total unit price" is ruled out.
  const std::vector<Case> stock = {
      {"What is the total stock value?", 'i', {"couldn't answer", "multiply Stock"}, {}, true},
      {"Which SKUs are below their reorder level?", 'i', {"couldn't answer", "record by record"}, {}, true},
      {"How many SKUs are out of stock?", 'i', {"**" + sql("SELECT COUNT(*) FROM inv WHERE stock = 0") + "**"}},
      {"How many SKUs do we have?", 'i', {"**24**"}, {"no skus column"}},
      {"Which SKU has the highest unit price?",
       'i',
       {"| " + ref_->one("SELECT sku FROM inv ORDER BY price DESC LIMIT 1")->text(0) + " |"},
       {"total unit price"}},
      {"What is the average unit cost from Acme?",
       'i',
       {"**" + sql("SELECT AVG(cost) FROM inv WHERE supplier = 'Acme'") + "**"},
       {"unit price"}},
  };
  // The letter 'i' is not read; the inventory is the only source.
  for (const auto& c : stock) expect_answer(c, ask(c.question, {inventory}));

  // Web traffic: a bounce or signup rate is per session; "per session" is Sessions, not the Avg
  // Session Duration beside it.
  const std::vector<std::vector<std::string>> visits = {
      {"2024-05-01", "/home", "Desktop", "420", "1180", "190", "12", "141.5"},
      {"2024-05-01", "/pricing", "Mobile", "310", "700", "160", "4", "88.0"},
      {"2024-05-02", "/home", "Mobile", "515", "1290", "260", "9", "95.2"},
      {"2024-05-02", "/blog", "Desktop", "150", "610", "40", "1", "210.7"},
      {"2024-05-03", "/pricing", "Desktop", "275", "820", "120", "15", "180.3"},
      {"2024-05-03", "/blog", "Mobile", "390", "905", "230", "2", "60.9"},
  };
  // The last column is an average already, so its values may be averaged again but make no sense
  // as a total; the others are counts that add up.
  ref_->exec_script(
      "CREATE TABLE web (day TEXT, page TEXT, device TEXT, sessions REAL, pageviews REAL, bounces REAL, signups REAL, dur "
      "REAL);");
  // Day, page and device are text, the five figures after them numbers.
  fill("web", visits, 3);
  // The header "Avg Session Duration" contains the word "Session", which makes it a rival for
  // questions that mean the Sessions column.
  auto web = stored_table(
      "web-analytics", {"Date", "Page", "Device", "Sessions", "Pageviews", "Bounces", "Signups", "Avg Session Duration"}, visits);
  // The rates divide totals by total sessions. Desktop has 350 bounces over 845 sessions, 41.42%,
  // and Mobile 650 over 1,215, 53.50%. From sessions to signups it is 43 over 2,060. "Traffic" is
  // read as sessions, which puts /home first with 935. The duration on mobile is the average of
  // its three records, 81.37, and must not be worded as average sessions.
  const std::vector<Case> traffic = {
      {"Bounce rate by device", 'w',
       percent_rows("SELECT device, 100.0 * SUM(bounces) / SUM(sessions) AS v FROM web GROUP BY 1 ORDER BY v DESC")},
      {"What is the signup rate by page?", 'w',
       percent_rows("SELECT page, 100.0 * SUM(signups) / SUM(sessions) AS v FROM web GROUP BY 1 ORDER BY v DESC")},
      {"Pageviews per session by device", 'w',
       table_rows("SELECT device, SUM(pageviews) / SUM(sessions) AS v FROM web GROUP BY 1 ORDER BY v DESC")},
      {"What is the conversion rate from sessions to signups?",
       'w',
       {"**" + sql("SELECT 100.0 * SUM(signups) / SUM(sessions) FROM web") + "%**"}},
      {"What is the average session duration on mobile?",
       'w',
       {"**" + sql("SELECT AVG(dur) FROM web WHERE device = 'Mobile'") + "**"},
       {"average sessions"}},
      {"Which page gets the most traffic?", 'w',
       ranked("SELECT page, SUM(sessions) AS v FROM web GROUP BY 1 ORDER BY v DESC", 3)},
  };
  // Each traffic question gets the web table alone.
  for (const auto& c : traffic) expect_answer(c, ask(c.question, {web}));

  // A ledger of income and expense records: "expenses" are the Expense records (a plural that
  // loses only its "s"), the biggest one is a record, a net figure is declined.
  const std::vector<std::vector<std::string>> entries = {
      {"2024-11-04", "Income", "Sales", "4200"},    {"2024-11-09", "Expense", "Travel", "640.50"},
      {"2024-11-15", "Expense", "Payroll", "3100"}, {"2024-11-28", "Expense", "Travel", "210.25"},
      {"2024-12-02", "Income", "Sales", "5150"},    {"2024-12-10", "Expense", "Software", "980"},
      {"2024-12-18", "Expense", "Payroll", "3100"}, {"2024-12-21", "Expense", "Travel", "1275.40"},
  };
  // Income and expenses share the amount column and are told apart only by type, so a total
  // without a filter would mix the two.
  ref_->exec_script("CREATE TABLE ledger (day TEXT, type TEXT, category TEXT, amount REAL);");
  // Day, type and category are text; only the amount is converted.
  fill("ledger", entries, 3);
  // "Sales" is a category of the income records here and not a column of its own.
  auto ledger = stored_table("ledger", {"Date", "Type", "Category", "Amount"}, entries);
  // Expenses add up to 9,306.15. The largest is 3,100 and occurs twice, so both payroll records
  // are the answer; without the filter on Expense the income of 5,150 would win. The records are
  // shown with their cells as stored, hence "3100" without a comma. As text, each December date
  // sorts after '2024-12', so that bound covers the month. The data ends on the 21st, so December
  // has to be marked as incomplete.
  const std::vector<Case> books = {
      {"What are our total expenses?", 'l', {"**" + sql("SELECT SUM(amount) FROM ledger WHERE type = 'Expense'") + "**"}},
      {"Expenses by category", 'l',
       table_rows("SELECT category, SUM(amount) AS v FROM ledger WHERE type = 'Expense' GROUP BY 1 ORDER BY v DESC")},
      {"What is the biggest expense?",
       'l',
       {"The 2 records with the highest amount", "| Payroll | 3100 |"},
       {"The total amount"}},
      {"What is our net income?", 'l', {"couldn't answer", "net figure"}, {}, true},
      {"What were expenses in December compared to November?",
       'l',
       {"Total amount",
        "| December 2024 (incomplete) | " + sql("SELECT SUM(amount) FROM ledger WHERE type = 'Expense' AND day >= '2024-12'")},
       {"Number of records"}},
  };
  // The ledger is the only source for these questions.
  for (const auto& c : books) expect_answer(c, ask(c.question, {ledger}));

  // Order lines with a Quantity and a Unit Price: "5 units" is a quantity, a unit price's words do
  // not name the figure, and a Discount is a rate already.
  const std::vector<std::vector<std::string>> lines = {
      {"2024-03-01", "Chairs", "6", "120", "0.1", "648"},    {"2024-03-04", "Paper", "2", "8", "0", "16"},
      {"2024-03-09", "Chairs", "9", "95", "0.05", "812.25"}, {"2024-03-15", "Desks", "1", "310", "0", "310"},
      {"2024-03-20", "Paper", "12", "7", "0.2", "67.20"},    {"2024-03-27", "Desks", "3", "280", "0.1", "756"},
  };
  // Amount is stored and not worked out: it already has the discount taken off, 6 chairs at 120
  // less 10% being 648.
  ref_->exec_script("CREATE TABLE lines (day TEXT, category TEXT, quantity REAL, price REAL, discount REAL, amount REAL);");
  // Only day and category are text, so the split is at 2 here, against 3 for the tables above.
  fill("lines", lines, 2);
  // The word "unit" appears in the header "Unit Price", while the number of units is in
  // "Quantity"; the questions below depend on keeping them apart.
  auto order_lines = stored_table("orders", {"Order Date", "Category", "Quantity", "Unit Price", "Discount", "Amount"}, lines);
  // Three orders have a quantity above 5 and three a unit price above 100, so the bare counts are
  // equal; for the first, the label with the column name shows what was compared. The revenue of
  // the orders with more than 5 units is 648 + 812.25 + 67.20 = 1,527.45. The discount is averaged
  // per category, 0.075 for Chairs, and not divided by anything.
  const std::vector<Case> quantities = {
      {"How many orders had more than 5 units?",
       'q',
       {"(Quantity over 5)** holds **" + sql("SELECT COUNT(*) FROM lines WHERE quantity > 5") + "**"}},
      {"Orders with a unit price over 100", 'q', {"holds **" + sql("SELECT COUNT(*) FROM lines WHERE price > 100") + "**"}},
      {"Revenue of orders with more than 5 units",
       'q',
       {"total amount", "**" + sql("SELECT SUM(amount) FROM lines WHERE quantity > 5") + "**"}},
      {"What is the discount rate by category?", 'q',
       table_rows("SELECT category, AVG(discount) AS v FROM lines GROUP BY 1 ORDER BY v DESC")},
  };
  // The letter 'q' is only a mark; each question gets the order lines.
  for (const auto& c : quantities) expect_answer(c, ask(c.question, {order_lines}));

  // Yes/no columns are conditions named by their word ("returned", "cancelled", "late" for an
  // OnTime of N); the table's noun is not a value of Booking.com or a split by BookingChannel; an
  // Order Total is not what "orders" count; a refund is not revenue.
  const std::vector<std::vector<std::string>> stays = {
      {"2025-05-02", "Direct", "Suite", "3", "No"},       {"2025-05-06", "Booking.com", "Standard", "1", "Yes"},
      {"2025-05-09", "Expedia", "Standard", "2", "No"},   {"2025-05-13", "Booking.com", "Deluxe", "4", "No"},
      {"2025-05-20", "Direct", "Standard", "2", "Yes"},   {"2025-05-24", "Expedia", "Suite", "3", "Yes"},
      {"2025-05-28", "Booking.com", "Deluxe", "1", "No"}, {"2025-05-30", "Direct", "Deluxe", "2", "No"},
  };
  // The cancelled column is text and comes after the number, so the rows are inserted one by one
  // below and not through fill.
  ref_->exec_script("CREATE TABLE stays (day TEXT, channel TEXT, room TEXT, guests REAL, cancelled TEXT);");
  for (const auto& r : stays) ref_->exec("INSERT INTO stays VALUES (?, ?, ?, ?, ?)", {r[0], r[1], r[2], std::stod(r[3]), r[4]});
  // The headers are written without spaces, so "booking channel" and "room type" have to be found
  // inside joined words.
  auto bookings = stored_table("bookings", {"CheckInDate", "BookingChannel", "RoomType", "Guests", "Cancelled"}, stays);
  const std::vector<std::vector<std::string>> sent = {
      {"2025-04-01", "DHL", "Y"}, {"2025-04-02", "UPS", "N"}, {"2025-04-03", "DHL", "N"},
      {"2025-04-04", "UPS", "Y"}, {"2025-04-05", "DHL", "N"}, {"2025-04-06", "UPS", "Y"},
  };
  // Three deliveries are on time and three are not, so the share is 50% and the count for "late"
  // is 3 either way round. Only the label "OnTime: N" shows that the late ones were counted.
  auto deliveries = stored_table("shipments", {"ShipDate", "Carrier", "OnTime"}, sent);
  const std::vector<std::vector<std::string>> sold_back = {
      {"2026-01-05", "Anna", "UK", "Delivered", "No", "120", "0"}, {"2026-01-19", "Ben", "DE", "Returned", "Yes", "80", "80"},
      {"2026-02-03", "Anna", "DE", "Returned", "Yes", "60", "60"}, {"2026-02-21", "Cleo", "UK", "Delivered", "No", "200", "0"},
      {"2026-03-08", "Anna", "DE", "Delivered", "No", "150", "0"}, {"2026-03-30", "Ben", "UK", "Cancelled", "No", "90", "0"},
  };
  // "Returned" is both a column and a value of Status, and two orders carry it in each. Cancelled
  // orders are a third status, so "not delivered" and "returned" are not the same here.
  auto returns =
      stored_table("orders", {"OrderDate", "Customer", "Country", "Status", "Returned", "OrderTotal", "RefundAmount"}, sold_back);
  // Three of eight bookings were cancelled, 37.5%, and the guests of those that were kept add up
  // to 12. "Orders" has to count records: Anna placed three. A rate of a yes/no column for the
  // whole table is answered, but ranking room types by it is declined. Net revenue is declined
  // although a refund column exists, and a refund may not stand in for revenue.
  const std::vector<Case> flags = {
      {"How many bookings had more than 2 guests?",
       'b',
       {"(Guests over 2)** holds **" + sql("SELECT COUNT(*) FROM stays WHERE guests > 2") + "**"}},
      {"How many bookings were cancelled?", 'b', {"(Cancelled: Yes)** holds **3**"}},
      {"What is the cancellation rate?", 'b', {"**" + pct("SELECT AVG(cancelled = 'Yes') FROM stays") + "** of the records"}},
      {"Which room type has the highest cancellation rate?", 'b', {"couldn't answer"}, {}, true},
      {"Share of bookings by channel", 'b', {"Number of records by booking channel", "| Booking.com | 3 | 37.5% |"}},
      {"Cancelled vs kept guests",
       'b',
       {"by cancelled", "| No | " + sql("SELECT SUM(guests) FROM stays WHERE cancelled = 'No'") + " |"}},
      {"What percentage of shipments were on time?", 'd', {"**50%** of the records"}},
      {"How many shipments were late?", 'd', {"(OnTime: N)** holds **3**"}, {"ShipDate"}},
      {"How many orders were returned?", 'r', {"holds **2**"}, {"different"}},
      {"Which customer placed the most orders?", 'r', {"by number of records", "**Anna**: 3"}},
      {"What is net revenue?", 'r', {"couldn't answer", "net figure"}, {}, true},
      {"Revenue year to date", 'r', {"couldn't answer"}, {"refund"}, true},
  };
  // Here 'b' is bookings and 'd' deliveries, and other letters mean the returned orders. In the
  // first test 'd' meant the demo table.
  for (const auto& c : flags)
    expect_answer(c, ask(c.question, {c.table == 'b' ? bookings : c.table == 'd' ? deliveries : returns}));

  // "was refunded" names the Refund column, not the orders whose status is Refunded.
  const std::vector<std::vector<std::string>> refunded = {
      {"2026-01-05", "Completed", "120", "0"},
      {"2026-01-19", "Refunded", "80", "30"},
      {"2026-02-03", "Refunded", "60", "60"},
      {"2026-02-21", "Completed", "200", "10"},
  };
  // The status and the refund do not agree on purpose of the test data: a completed order has a
  // refund of 10, and one of the refunded orders got back only 30 of 80.
  auto refunds = stored_table("orders", {"OrderDate", "Status", "Revenue", "Refund"}, refunded);
  // Refunds of 100 over revenue of 460 give 21.74%. Taking the revenue of the orders marked
  // Refunded would give 140 over 460, 30.43%. The question is written twice: the one in the case
  // only labels a failure, the one passed to ask is answered.
  expect_answer({"What percentage of revenue was refunded?", 'r', {"**21.74%**", "refund as a share of revenue"}, {"Refunded"}},
                ask("What percentage of revenue was refunded?", {refunds}));

  // A defect rate is defects over units produced; "per shipment" is each record; two columns of
  // days, a period left out, an "unbooked" and a split by a number column are declined.
  const std::vector<std::vector<std::string>> runs = {
      {"2025-01-06", "M-1", "900", "27"}, {"2025-01-13", "M-2", "1200", "24"}, {"2025-02-03", "M-1", "1000", "40"},
      {"2025-02-10", "M-2", "800", "32"}, {"2025-03-03", "M-1", "1100", "22"}, {"2025-03-10", "M-2", "950", "19"},
  };
  // Produced and defective units are both counts, so a rate can be taken from their totals.
  ref_->exec_script("CREATE TABLE runs (day TEXT, machine TEXT, produced REAL, defective REAL);");
  // Day and machine are text, the two counts numbers.
  fill("runs", runs, 2);
  // Both number headers contain "Units", so a question about defects must settle on
  // "DefectiveUnits" while the rate still divides by "UnitsProduced".
  auto production = stored_table("production", {"ProductionDate", "Machine", "UnitsProduced", "DefectiveUnits"}, runs);
  const std::vector<std::vector<std::string>> trips = {
      {"2025-04-01", "Oslo", "3", "4", "120.50"},
      {"2025-04-02", "Oslo", "6", "5", "98.00"},
      {"2025-04-03", "Paris", "2", "3", "75.25"},
      {"2025-04-04", "Paris", "7", "4", "140.00"},
  };
  // Delivery and promised are both numbers of days, which is what makes a question that only says
  // "days" ambiguous.
  ref_->exec_script("CREATE TABLE trips (day TEXT, destination TEXT, delivery REAL, promised REAL, cost REAL);");
  // Day and destination are text; the two day counts and the cost are numbers.
  fill("trips", trips, 2);
  // The source is called "shipments" like the generated one in SetUp, but it is another table with
  // other columns and is used only in this test.
  auto trips_table =
      stored_table("shipments", {"ShipDate", "Destination", "DeliveryDays", "PromisedDays", "ShippingCost"}, trips);
  const std::vector<std::vector<std::string>> months = {
      {"2024-11-01", "Prague", "2", "20", "30", "2400"},
      {"2025-01-01", "Prague", "2", "18", "31", "2100"},
      {"2025-02-01", "Lisbon", "3", "25", "28", "3300"},
      {"2026-01-01", "Prague", "1", "22", "31", "1900"},
  };
  // One row per month, each dated the 1st, and not a row for each month: December 2024 is skipped
  // and 2025 has only January and February. January occurs in two years, so a month named without
  // care could pick up the wrong one.
  auto rentals =
      stored_table("rentals", {"Month", "City", "Bedrooms", "NightsBooked", "NightsAvailable", "RentalRevenue"}, months);
  // M-1 has 89 defects over 3,000 units, 2.97%, and 89 of all 164 defects, 54.27%. Deliveries took
  // 2 to 7 days, so the longest is 7 and the fastest 2. For the rentals, the data ends in January
  // 2026, so the year to date is that single month, 1,900, set against 2,100 for the January
  // before. A monthly row counts as the full month, so the period runs to the 31st and may not be
  // called incomplete.
  const std::vector<Case> more = {
      {"Defect rate by machine", 'm',
       percent_rows("SELECT machine, 100.0 * SUM(defective) / SUM(produced) AS v FROM runs GROUP BY 1 ORDER BY v DESC")},
      {"What share of defects came from M-1?",
       'm',
       {"**" + pct("SELECT SUM(CASE WHEN machine = 'M-1' THEN defective END) / SUM(defective) FROM runs") + "**",
        "defective units"}},
      {"Shipping cost per shipment by destination", 't',
       table_rows("SELECT destination, AVG(cost) AS v FROM trips GROUP BY 1 ORDER BY v DESC")},
      {"How many shipments took more than 5 days?", 't', {"couldn't answer", "more than one column of days"}, {}, true},
      // A superlative with nothing to rank is the one extreme, not the average.
      {"Longest delivery in days", 't', {"maximum delivery days", "**" + sql("SELECT MAX(delivery) FROM trips") + "**"}},
      {"What is the fastest delivery?", 't', {"**" + sql("SELECT MIN(delivery) FROM trips") + "**"}, {"average"}},
      // "deliveries" are the records, not the DeliveryDays column the word names in part.
      {"Deliveries by destination", 't', {"Number of records by destination", "| Oslo | 2 |"}, {"delivery days"}},
      // The year said last is each listed month's.
      {"Revenue in January and February 2025", 'r', {"| January 2025 | 2,100 |", "| February 2025 | 3,300 |"}, {"2026"}},
      // A row per month, dated the 1st, is the whole month.
      {"Revenue in January 2026", 'r', {"**1,900**"}, {"not complete", "incomplete"}},
      {"Revenue year to date compared with the same period last year",
       'r',
       {"| 2025-01-01 to 2025-01-31, the same period a year before | 2,100 |",
        "(up to 2026-01-31, the latest day in the data) | 1,900 |"}},
      {"Revenue in Prague excluding 2025", 'r', {"couldn't answer", "leave a period out"}, {}, true},
      {"Unbooked nights by city", 'r', {"couldn't answer", "unbooked"}, {"NightsBooked as"}, true},
      {"Revenue by number of bedrooms", 'r', {"couldn't answer", "number column"}, {}, true},
  };
  // 'm' is production and 't' the trips; other letters mean the rentals.
  for (const auto& c : more)
    expect_answer(c, ask(c.question, {c.table == 'm' ? production : c.table == 't' ? trips_table : rentals}));

  // Deals: "the average deal" is each deal's amount averaged; "closed" of Closed Won and Closed
  // Lost is declined; "paid vs free" compares the plans, not the owners.
  const std::vector<std::vector<std::string>> pipeline = {
      {"2025-02-03", "Ana", "EMEA", "Closed Won", "Paid", "42000"}, {"2025-02-11", "Bo", "APAC", "Closed Lost", "Free", "18000"},
      {"2025-03-05", "Ana", "APAC", "Closed Won", "Free", "25000"}, {"2025-03-19", "Bo", "EMEA", "Proposal", "Paid", "61000"},
      {"2025-04-02", "Cy", "EMEA", "Closed Lost", "Paid", "30000"}, {"2025-04-22", "Cy", "APAC", "Closed Won", "Paid", "9000"},
  };
  // Stage and plan are text columns that each split the deals in another way, next to owner and
  // region.
  ref_->exec_script("CREATE TABLE pipeline (day TEXT, owner TEXT, region TEXT, stage TEXT, plan TEXT, amount REAL);");
  // Five text columns come before the amount, so only the last cell is converted.
  fill("pipeline", pipeline, 5);
  // The header "CloseDate" and the stages "Closed Won" and "Closed Lost" share a word, so "closed"
  // can mean a date or a stage.
  auto deals = stored_table("deals", {"CloseDate", "Owner", "Region", "Stage", "Plan", "Amount"}, pipeline);
  // EMEA averages 44,333.33 per deal and APAC 17,333.33. "Over 30000" leaves out the deal of
  // exactly 30,000, so the total is 42,000 + 61,000 = 103,000. Two deals have a close date in
  // March, one of them still a proposal, so with a month named the date decides and not the stage.
  // Paid deals average 35,500 and free ones 21,500.
  const std::vector<Case> selling = {
      {"Which region has the largest average deal?", 'p',
       ranked("SELECT region, AVG(amount) AS v FROM pipeline GROUP BY 1 ORDER BY v DESC", 2)},
      {"Which owner closed the most revenue?", 'p', {"couldn't answer", "Closed"}, {}, true},
      {"Total amount of deals over 30000", 'p', {"**" + sql("SELECT SUM(amount) FROM pipeline WHERE amount > 30000") + "**"}},
      {"How many deals closed in March 2025?", 'p', {"(March 2025)** holds **2**"}},
      {"Average amount of paid vs free deals", 'p',
       table_rows("SELECT plan, AVG(amount) AS v FROM pipeline GROUP BY 1 ORDER BY v DESC")},
  };
  // The letter 'p' is not read; the deals are the only source.
  for (const auto& c : selling) expect_answer(c, ask(c.question, {deals}));

  // "hires" of a Hired column are the records where it is Yes, not a Days To Hire total; the word
  // that names the split ("source") does not also name a Source Cost; "applicants" are the records.
  const std::vector<std::vector<std::string>> applied = {
      {"2025-01-06", "Agency", "Engineer", "Yes", "30", "4000"},   {"2025-01-20", "Referral", "Designer", "No", "", "0"},
      {"2025-02-03", "Referral", "Designer", "Yes", "70", "2500"}, {"2025-02-17", "Agency", "Designer", "Yes", "40", "0"},
      {"2025-03-03", "Job Board", "Engineer", "No", "", "0"},      {"2025-03-17", "Job Board", "Designer", "No", "", "0"},
  };
  // Those who were not hired have a blank number of days, which must be left out of an average and
  // not taken as 0: the two designers hired took 70 and 40 days, on average 55. Three of the six
  // applicants were hired, two of them from Agency, and four applied as designers.
  auto candidates =
      stored_table("candidates", {"Applied Date", "Source", "Role", "Hired", "Days To Hire", "Source Cost"}, applied);
  // A Transactions column is what "how many transactions" adds up; "not abandoned in Retention"
  // keeps Retention.
  const std::vector<std::vector<std::string>> days = {
      {"2026-01-01", "Airport", "300", "12000"},
      {"2026-01-01", "Harbor", "250", "11000"},
      {"2026-01-02", "Airport", "200", "9000"},
      {"2026-01-02", "Harbor", "410", "15000"},
  };
  // Each record is a day in one store and already holds a number of transactions. Adding them up
  // gives 1,160, while counting records would give 4. Harbor's 660 are 56.9% of them, and
  // Airport's sales of 21,000 over 500 transactions are 42 each.
  auto store_days = stored_table("store_days", {"Date", "Store", "Transactions", "Sales"}, days);
  // Scores of 6, 9 and 3: those above 5 average 7.50, where all three would average 6. There is no
  // column of durations, so a response time cannot be given although "response" is in the table's
  // name and in its date header.
  auto responses = stored_table("survey_responses", {"Response Date", "Segment", "Score"},
                                {{"2025-04-01", "SMB", "6"}, {"2025-04-02", "Enterprise", "9"}, {"2025-04-03", "SMB", "3"}});
  const std::vector<std::vector<std::string>> rang = {
      {"2025-03-01", "Retention", "No", "400"}, {"2025-03-01", "Retention", "Yes", "0"}, {"2025-03-02", "Retention", "No", "300"},
      {"2025-03-02", "Sales", "No", "500"},     {"2025-03-03", "Sales", "No", "200"},    {"2025-03-03", "Sales", "Yes", "0"},
  };
  // Six calls on three days make 2 per day. Retention has three calls, one of them abandoned, so
  // "not abandoned" has to turn round the yes/no column and leave 2, not exclude the queue.
  auto calls = stored_table("calls", {"Call Date", "Queue", "Abandoned", "Handle Time Seconds"}, rang);
  // The fuel cost is 125 over 600 km, 0.21 per km, and Sam's part is 80, or 64%. The trips run
  // from the 1st to the 4th with none on the 3rd; the cost per day is spread over all four days,
  // 31.25, and not over the three with a trip.
  auto fleet = stored_table("trips", {"Trip Date", "Driver", "Distance Km", "Fuel Cost", "Fuel Type"},
                            {{"2025-01-01", "Sam", "100", "30", "Diesel"},
                             {"2025-01-02", "Mei", "300", "45", "Petrol"},
                             {"2025-01-04", "Sam", "200", "50", "Diesel"}});
  // North was paid 450 of 1,600 claimed, 28.13%, and South the full 400. Both amounts are number
  // columns whose names share a word, so each must be matched to its own side of the fraction.
  auto claims = stored_table(
      "claims", {"Claim Date", "Region", "Claim Amount", "Paid Amount"},
      {{"2026-01-05", "North", "900", "450"}, {"2026-01-20", "South", "400", "400"}, {"2026-02-11", "North", "700", "0"}});
  // Three candidates have an applied date in 2026, but only one of them is still at the stage
  // Applied. Two have an offer made, while only one is at the stage Offer. In both questions the
  // column meant is not Stage.
  auto stages = stored_table("candidates", {"Applied Date", "Stage", "Offer Made"},
                             {{"2025-12-01", "Applied", "No"},
                              {"2026-01-10", "Offer", "Yes"},
                              {"2026-02-03", "Hired", "Yes"},
                              {"2026-02-20", "Applied", "No"}});
  // The header "kWh" has capitals inside the word and has to be printed unchanged. Plant A used
  // 9,000, and Office paid 410 for 1,700, which is 0.24 per kWh.
  auto bills = stored_table("energy_bills", {"Month", "Site", "kWh", "Cost"},
                            {{"2025-01-01", "Plant A", "5000", "1000"},
                             {"2025-01-01", "Office", "800", "200"},
                             {"2025-02-01", "Plant A", "4000", "900"},
                             {"2025-02-01", "Office", "900", "210"}});
  // Enterprise averages 8.50 from two scores. A total would favour SMB, with 19 points from three
  // answers against 17, so sums of scores mislead and must not appear.
  auto survey = stored_table("survey", {"Response Date", "Segment", "Score"},
                             {{"2025-01-05", "SMB", "9"},
                              {"2025-01-06", "Enterprise", "9"},
                              {"2025-02-05", "SMB", "8"},
                              {"2025-02-06", "Enterprise", "8"},
                              {"2025-03-05", "SMB", "2"}});
  // Many small tables are asked about here and their letters repeat, so each case carries a
  // pointer to its source. The pointers refer to the variables above, which live to the end of the
  // test. A number written out in a case can be checked by hand against the few rows of its table.
  const std::vector<std::pair<Case, agent::Source*>> counted = {
      {{"Which source brings the most hires?", 'c', {"by number of records", "**Agency**: 2"}, {"source cost"}}, &candidates},
      {{"how many designers did we hire", 'c', {"holds **2**"}, {"days to hire"}}, &candidates},
      {{"Average days to hire by role", 'c', {"| Designer | 55 |"}, {"Hired: Yes"}}, &candidates},
      {{"What is the hire rate?", 'c', {"**50%** of the records", "Hired Yes"}}, &candidates},
      {{"Which role has the most applicants?", 'c', {"by number of records", "**Designer**: 4"}}, &candidates},
      {{"How many transactions in total?", 's', {"**1,160**"}, {"holds"}}, &store_days},
      {{"Share of transactions by store", 's', {"Total transactions by store", "| Harbor | 660 | 56.9% |"}}, &store_days},
      {{"Average sales per transaction by store", 's', {"Sales per transaction", "| Airport | 42 |"}}, &store_days},
      {{"Claim count by month", 'c', {"Number of records per month", "| 2026-01 | 2 |"}, {"claim amount"}}, &claims},
      // "applied" beside a period is the Applied Date's; "offers were made" is Offer Made.
      {{"How many candidates applied in 2026?", 'c', {"holds **3**"}, {"Stage"}}, &stages},
      {{"How many offers were made?", 'c', {"(Offer Made: Yes)", "holds **2**"}, {"Stage"}}, &stages},
      {{"Cost per hire by source", 'c', {"couldn't answer", "number of hire"}, {}, true}, &candidates},
      {{"Paid amount as a percentage of claim amount by region", 'c', {"| North | 28.13% |", "| South | 100% |"}}, &claims},
      // Scores are not added up to say what stands out.
      {{"Average score by segment", 'n', {"| Enterprise | 8.50 |"}, {"Total score"}}, &survey},
      // "energy" is the kWh, which keeps its capitals.
      {{"Which site used the most energy?", 'b', {"by total kWh", "**Plant A**: 9,000"}, {"number of records"}}, &bills},
      {{"What is the cost per kWh by site?", 'b', {"Cost per kWh by site", "| Office | 0.24 |"}}, &bills},
      // "per day" names no Handle Time column; "fuel" of Fuel Cost is no split by Fuel Type.
      {{"Calls per day on average", 'q', {"number of records per day", "**2**"}, {"handle"}}, &calls},
      {{"What is the fuel cost per km?", 'f', {"**0.21**"}, {"Diesel"}}, &fleet},
      {{"Share of fuel cost by driver", 'f', {"Total fuel cost by driver", "| Sam | 80 | 64% |"}}, &fleet},
      {{"Average fuel cost per day", 'f', {"**31.25**"}, {"Diesel"}}, &fleet},
      // A column the table does not have is declined, not answered from another one.
      {{"Average speed by store", 's', {"couldn't answer", "\"speed\""}, {}, true}, &store_days},
      // The figure named apart from its own bound is that figure, not a count.
      {{"Average score for responses with a score above 5", 'n', {"average score", "**7.50**"}, {"holds"}}, &responses},
      {{"Average response time", 'n', {"couldn't answer", "no column of durations"}, {}, true}, &responses},
      {{"How many calls were not abandoned in Retention?", 'q', {"Queue: Retention", "holds **2**"}, {"excluding"}}, &calls},
  };
  // The source is copied from the pointer into a list of one; the letter in the case is not used.
  for (const auto& [c, source] : counted) expect_answer(c, ask(c.question, {*source}));
  // "Legal" said exactly is the Category's value, not a word of the vendor Fulcrum Legal.
  auto invoices = stored_table("invoices", {"Invoice Date", "Vendor", "Category", "Amount"},
                               {{"2025-05-01", "Fulcrum Legal", "Legal", "100"},
                                {"2025-05-02", "Fulcrum Legal", "Software", "40"},
                                {"2025-05-03", "Acme", "Legal", "25"},
                                {"2025-05-04", "Acme", "Software", "60"}});
  // The category has 100 + 25 = 125. Matching the word inside the vendor's name would give 100 +
  // 40 = 140, so the figure alone shows which column was used, and the vendor may not be named.
  expect_answer({"Total amount for Legal", 'i', {"(Category: Legal)", "**125**"}, {"Fulcrum"}},
                ask("Total amount for Legal", {invoices}));
  // Two figures at once: over the whole, the total's answer gives its count too; split, declined.
  const std::vector<Case> two = {
      {"How many Software invoices do we have and what is their total?", 'i', {"**100**", "over 2 records"}, {"holds"}},
      {"Total amount and average amount by vendor", 'i', {"couldn't answer", "one figure at a time"}, {}, true},
  };
  // The two Software invoices are 40 and 60, so the total of 100 over 2 records answers both
  // halves of the first question. The second asks for two figures for each vendor, and the reply
  // has to say that it gives one at a time.
  for (const auto& c : two) expect_answer(c, ask(c.question, {invoices}));
  // The unpaid invoice has an empty Paid Date, so there would be no number of days for it.
  auto paid = stored_table("invoices", {"Invoice Date", "Paid Date", "Status", "Amount"},
                           {{"2025-05-01", "2025-05-20", "Paid", "100"},
                            {"2025-05-03", "2025-06-09", "Paid", "40"},
                            {"2025-05-07", "", "Open", "60"}});
  // The difference of two dates would have to be worked out in each record. The answer has to name
  // that as the reason, with no figure from the Amount column in its place.
  expect_answer({"What is the average number of days between invoice date and paid date?",
                 'i',
                 {"couldn't answer", "between two date columns"},
                 {},
                 true},
                ask("What is the average number of days between invoice date and paid date?", {paid}));
  // "events" of a product_events table with an Event column are its records; "by plan" is the split;
  // "logins" are the login records counted.
  const std::vector<std::vector<std::string>> happened = {
      {"2026-03-02", "login", "Free", "5"},   {"2026-03-09", "export", "Pro", "40"}, {"2026-04-06", "login", "Pro", "7"},
      {"2026-04-20", "invite", "Free", "3"},  {"2026-05-04", "login", "Free", "6"},  {"2026-05-18", "login", "Pro", "9"},
      {"2026-06-01", "export", "Free", "35"},
  };
  // "Event" is in the table's name and in two of its headers, so the word could mean the records,
  // the values of Event or the date.
  auto events = stored_table("product_events", {"Event Date", "Event", "Plan", "Duration Minutes"}, happened);
  // Four of the seven events are on the free plan, six fall in March to May, and three are not
  // logins. There was one login in April and two in May. Each of these is a count of records;
  // Duration Minutes is the only number column, and a sum of it would be the wrong answer to a
  // question that asks how many.
  const std::vector<Case> happenings = {
      {"Number of events by plan", 'e', {"by number of records", "**Free**: 4"}, {"event values"}},
      {"Events between March and May 2026", 'e', {"holds **6**"}, {"duration"}},
      {"How many events were not logins?", 'e', {"holds **3**"}, {"different event values"}},
      {"How many invites did we send in April 2026?", 'e', {"holds **1**"}, {"portal"}},
      {"Logins in April vs May 2026", 'e', {"Number of records", "| May 2026 | 2 |"}, {"duration"}},
  };
  // The events table is the only source, and the letter 'e' is not read.
  for (const auto& c : happenings) expect_answer(c, ask(c.question, {events}));
  // Users with many records each: counted once per plan; their share and their count per month
  // are declined, not given as the records'.
  auto users = stored_table("product_events", {"Event Date", "User ID", "Plan"},
                            {{"2026-03-02", "u1", "Free"},
                             {"2026-03-03", "u1", "Free"},
                             {"2026-04-01", "u2", "Pro"},
                             {"2026-04-02", "u3", "Free"},
                             {"2026-05-02", "u1", "Free"}});
  // User u1 has three records, all on the free plan, so that plan has 4 records but 2 users. Five
  // records over three users give 1.67 per user. The share of users, their number per month and
  // the average within each plan would each need different users counted in another way, and are
  // declined so that a count of records is not passed off as one.
  const std::vector<Case> per_user = {
      {"Number of unique users by plan", 'u', {"| Free | 2 |", "| Pro | 1 |"}},
      {"Percentage of users on the free plan", 'u', {"couldn't answer", "different user id"}, {}, true},
      {"Distinct users per month", 'u', {"couldn't answer", "period by period"}, {}, true},
      {"Average events per user", 'u', {"average number of records per user id", "**1.67**"}},
      {"Average events per user by plan", 'u', {"couldn't answer", "within each plan"}, {}, true},
  };
  // The letter 'u' is not read; each question gets the table of users.
  for (const auto& c : per_user) expect_answer(c, ask(c.question, {users}));

  // "percentage of bookings were no-shows" is one column's total over the other's; a figure asked
  // in another unit than its column's is declined.
  const std::vector<std::vector<std::string>> services = {
      {"2025-07-01", "Harbour", "40", "3", "95"},
      {"2025-07-02", "Harbour", "52", "5", "120"},
      {"2025-07-01", "Garden", "28", "1", "60"},
      {"2025-07-02", "Garden", "33", "4", "75"},
  };
  // Bookings and no-shows are totals per restaurant and day, so one record stands for many
  // bookings.
  ref_->exec_script("CREATE TABLE services (day TEXT, place TEXT, bookings REAL, noshows REAL, prep REAL);");
  // Day and place are text; the three figures after them are numbers.
  fill("services", services, 2);
  // "NoShows" is written as one word, while the question says "no-shows" with a hyphen.
  auto service_table = stored_table("services", {"Date", "Restaurant", "Bookings", "NoShows", "PrepMinutes"}, services);
  // Thirteen no-shows over 153 bookings are 8.50%. Counting records would be wrong, as there are
  // only four and each has at least one no-show. The preparation time is stored in minutes, so a
  // total asked for in hours is declined with the column named, and the sum in minutes is not
  // given as if it were hours.
  const std::vector<Case> tables = {
      {"What percentage of bookings were no-shows?",
       's',
       {"**" + sql("SELECT 100.0 * SUM(noshows) / SUM(bookings) FROM services") + "%**"}},
      {"Total prep time in hours", 's', {"couldn't answer", "convert PrepMinutes"}, {}, true},
  };
  // Both questions go to the services table alone.
  for (const auto& c : tables) expect_answer(c, ask(c.question, {service_table}));
}

}  // namespace
}  // namespace velmora::testing
