// The analyst over a small sales table whose figures are easy to check by hand:
//   revenue 5,500 in all; North 3,300, South 1,900, West 300;
//   Widget 2,600, Gizmo 1,500, Gadget 1,400; January 1,900, February 1,800, March 1,800.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "agent/analyst.hpp"
#include "agent/attachments.hpp"
#include "agent/format.hpp"
#include "agent/tools.hpp"

using namespace velmora::agent;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Ten rows behind nearly every expected figure in these tests: North is 1,000 + 400 + 900 + 600 +
// 400 = 3,300. Changing a cell means working the expectations out again. One revenue is written
// "1,000.00" so that grouped numbers have to be read too.
Source sales_source() {
  const std::vector<std::vector<std::string>> cells = {
      {"2025-01-05", "North", "Widget", "Online", "10", "1,000.00"}, {"2025-01-12", "South", "Widget", "Retail", "5", "500"},
      {"2025-01-20", "North", "Gadget", "Online", "2", "400"},       {"2025-02-02", "West", "Widget", "Retail", "1", "100"},
      {"2025-02-14", "North", "Gizmo", "Online", "3", "900"},        {"2025-02-20", "South", "Gadget", "Retail", "4", "800"},
      {"2025-03-01", "North", "Widget", "Online", "6", "600"},       {"2025-03-09", "South", "Gizmo", "Online", "2", "600"},
      {"2025-03-15", "West", "Gadget", "Retail", "1", "200"},        {"2025-03-28", "North", "Widget", "Retail", "4", "400"},
  };
  const std::vector<std::string> headers = {"Date", "Region", "Product", "Channel", "Units", "Revenue"};
  Source s{"file_0123456789abcdef0123", "sales", "csv", {}, 10};
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // The way a file import stores a row: cell texts in header order, then the row markers.
    ordered_json row;
    // ordered_json keeps the headers in insertion order, where plain json would sort them by name.
    // Each cell stays a string, so the analyst has to recognise numbers and dates itself.
    for (std::size_t c = 0; c < headers.size(); ++c) row[headers[c]] = cells[i][c];
    row["_rowIndex"] = i;
    row["_totalRows"] = cells.size();
    s.rows.push_back(row.dump());
  }
  return s;
}

// What one turn produced: the events in the order they were sent, and the final output to compare
// them with.
struct Recorded {
  std::vector<json> events;
  TurnOutput out;
  std::vector<std::string> types() const {
    std::vector<std::string> t;
    for (const auto& e : events) t.push_back(e.value("type", ""));
    return t;
  }
  // Joins the text of the delta events only, which lets a test check that a listener received
  // exactly the final answer.
  std::string streamed() const {
    std::string text;
    for (const auto& e : events)
      if (e.value("type", "") == "delta") text += e.value("content", "");
    return text;
  }
};

// Runs one complete turn with a fixed workspace and account, so the tests differ only in question,
// mode, sources and step limit. The account's 1,500 of 2,000,000 tokens is what the billing
// question expects to see as 0.1%.
Recorded ask(const std::string& question, std::string mode = "chat", std::vector<Source> sources = {sales_source()},
             int max_iterations = 6) {
  TurnInput in;
  in.question = question;
  in.mode = std::move(mode);
  in.max_iterations = max_iterations;
  in.conversation_id = "c1";
  in.workspace = {"Northwind Outfitters", "Outdoor gear sold online and in shops."};
  in.account = {"pro", 1500, 2000000};
  in.sources = std::move(sources);
  Recorded r;
  // Returning true asks for the turn to go on; StopsAtOnceWhenTheListenerIsGone covers the other
  // case.
  r.out = run_turn(in, [&](const json& e) {
    r.events.push_back(e);
    return true;
  });
  return r;
}

}  // namespace

// Each case is matched by fragments of the answer, so wording around them may change while
// figures, filters and order may not. The absent list catches an answer that ignored a filter or
// showed too much.
TEST(AgentAnalyst, AnswersFromTheFiguresOfTheTable) {
  struct Case {
    const char* question;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  // Worked from the rows: the top two regions make (3,300 + 1,900) / 5,500 = 94.5%, and West must
  // not be listed. Widget in the North is 1,000 + 600 + 400 = 2,000, so 2,600, its total over all
  // regions, would show that the filter was lost. South averages 11 units over 3 orders, 3.67, and
  // averages get no share column because they do not add up to a whole. January to February falls
  // by 100 of 1,900, which is 5.3%. "Last month" means March 2025, the latest month in the data,
  // whatever today's date is.
  const std::vector<Case> cases = {
      {"How many orders are there?", {"**10** records", "from 2025-01-05 to 2025-03-28"}, {}},
      {"How many products do we sell?", {"**3** different product values", "Widget, Gadget, Gizmo"}, {}},
      {"Top 2 regions by revenue",
       {"1. **North**: 3,300 (60% of the total)", "2. **South**: 1,900", "94.5% of the total revenue across 3"},
       {"**West**"}},
      {"Which product has the lowest revenue?", {"1. **Gadget**: 1,400", "2. **Gizmo**: 1,500"}, {}},
      // A value of another column narrows the rows; "northern" would not.
      {"Top products by revenue in the North",
       {"**sales (Region: North)**", "1. **Widget**: 2,000", "2. **Gizmo**: 900", "3. **Gadget**: 400"},
       {"2,600"}},
      {"How many orders came through Online?", {"**sales (Channel: Online)** holds **5** records"}, {}},
      {"How many units did we sell by region?", {"| North | 25 |", "| South | 11 |", "| West | 2 |"}, {}},
      // A month or year narrows by the date column; "may" alone is just a word.
      {"What was the revenue in February?", {"**sales (February 2025)** is **1,800** over 3 records"}, {}},
      {"Revenue by region in March 2025", {"**sales (March 2025)**", "| North | 1,000 |", "| South | 600 |"}, {}},
      {"Total revenue in 2024", {"I found no records in **sales (2024)** with a revenue value"}, {}},
      {"May I see the total revenue?", {"**5,500** over 10 records"}, {}},
      // The suggestions the chat screen offers, and questions about the account.
      {"How many orders did we have last month?",
       {"**sales (March 2025, the latest month in the data)** holds **4** records"},
       {}},
      {"What has changed recently in sales?", {"Total revenue per month", "| 2025-03 | 1,800 |"}, {}},
      {"Compare performance across sales", {"Total revenue by region", "| North | 3,300 | 60% |"}, {}},
      // A report covers the latest month against the one before and is handed over to be saved.
      {"Create a concise report from my sales data",
       {"# Sales report: March 2025", "### Total Revenue\n**1,800**\n0% on February 2025 (1,800)",
        "I saved this report to **Reports**"},
       {}},
      {"What's our plan and billing status?", {"on the **pro** plan", "used **1,500** of 2,000,000 AI tokens (0.1%)"}, {}},
      {"Invite a team member by email", {"I can't do that from the chat"}, {}},
      {"What is our total revenue?", {"**5,500** over 10 records", "average 550", "largest 1,000"}, {}},
      {"Average units by region", {"| North | 5 |", "| South | 3.67 |", "| West | 1 |"}, {"Share"}},
      {"Show the revenue trend by month",
       {"| 2025-01 | 1,900 |", "| 2025-02 | 1,800 |", "| 2025-03 | 1,800 |", "fell by 5.3%"},
       {}},
      {"Number of orders per channel", {"**Online**: 5", "**Retail**: 5"}, {}},
      {"Summarise the sales data",
       {"For **Northwind Outfitters**", "10 records with 6 columns", "| Revenue | number |", "| Date | date |",
        "**Revenue**: total 5,500", "North accounts for 60% of the total revenue"},
       {"_rowIndex"}},
      {"What will the weather be in Paris tomorrow?", {"I couldn't answer that", "Date, Region, Product"}, {}},
  };
  for (const auto& c : cases) {
    auto r = ask(c.question);
    // Names the question in each failure below, as all cases share the same expectation lines.
    SCOPED_TRACE(c.question);
    EXPECT_TRUE(r.out.finished);
    for (const auto& p : c.present) EXPECT_NE(r.out.answer.find(p), std::string::npos) << p << "\n" << r.out.answer;
    for (const auto& p : c.absent) EXPECT_EQ(r.out.answer.find(p), std::string::npos) << p << "\n" << r.out.answer;
  }
}

// Two ways of having too little to work with: no source at all, and a source that lacks the kind
// of column the question needs. Both must be explained in the answer.
TEST(AgentAnalyst, SaysSoWhenThereIsNoDataOrNoDateColumn) {
  // The explicit empty list replaces the default sales table.
  auto none = ask("Top products by revenue", "agent", {});
  EXPECT_NE(none.out.answer.find("There is no data in this workspace yet"), std::string::npos);
  EXPECT_TRUE(none.out.sources.empty());

  // Two rows with an item and a count but nothing that reads as a date, so a question about
  // development over time has no axis.
  Source no_dates{"file_x", "stock", "csv", {R"({"Item":"Tent","Stock":"4"})", R"({"Item":"Stove","Stock":"9"})"}, 2};
  auto r = ask("How did stock develop over time?", "chat", {no_dates});
  EXPECT_NE(r.out.answer.find("has no date column"), std::string::npos) << r.out.answer;
}

// Pins the event sequence of agent mode, which a listener can rely on: an opening, the plan, the
// events of each tool, then the text and the closing event.
TEST(AgentAnalyst, AgentModeStreamsPlanToolsFindingsAndText) {
  auto r = ask("Top regions by revenue", "agent");
  auto types = r.types();
  // Stops the test here if the stream is too short, since the lines below index into it.
  ASSERT_GE(types.size(), 4u);
  EXPECT_EQ(types[0], "thinking");
  EXPECT_EQ(types[1], "session.started");
  EXPECT_EQ(types[2], "plan.created");
  const json& plan = r.events[2];
  EXPECT_EQ(plan["maxIterations"], 6);
  std::vector<std::string> tools = plan["tools"].get<std::vector<std::string>>();
  // The order matters as well as the names, because the loop below expects the tools to run in
  // exactly this sequence.
  EXPECT_EQ(tools, (std::vector<std::string>{"review_sources", "rank_groups", "check_trend", "detect_findings"}));

  // Every planned tool runs in plan order: start, running, completed with its time, end.
  std::size_t i = 3;
  // A tool without findings takes four events: the first one uses indexes 3 to 6 and the next
  // starts at 7. Findings lengthen a tool's stretch, so i is moved on step by step.
  for (const auto& tool : tools) {
    ASSERT_LT(i + 3, r.events.size());
    EXPECT_EQ(r.events[i]["type"], "tool_start");
    EXPECT_EQ(r.events[i + 1]["type"], "tool.progress");
    EXPECT_EQ(r.events[i + 1]["status"], "running");
    const json& done = r.events[i + 2];
    EXPECT_EQ(done["type"], "tool.progress");
    EXPECT_EQ(done["tool"], tool);
    EXPECT_EQ(done["status"], "completed");
    EXPECT_TRUE(done["ok"].get<bool>());
    EXPECT_TRUE(done["elapsedMs"].is_number());
    EXPECT_GE(done["elapsedMs"].get<double>(), 0.0);
    // Now at the event after "completed". Findings are sent between that event and tool_complete,
    // and their number is not fixed, so they are skipped here and checked further down.
    i += 3;
    while (r.events[i]["type"] == "finding.created") ++i;
    EXPECT_EQ(r.events[i]["type"], "tool_complete");
    EXPECT_EQ(r.events[i]["tool"], tool);
    EXPECT_TRUE(r.events[i]["success"].get<bool>());
    ++i;
  }
  // North holds 60% of revenue and West trails far behind: both stand out.
  std::vector<json> findings;
  for (const auto& e : r.events)
    if (e["type"] == "finding.created") findings.push_back(e);
  // Has to stop the test when findings are missing, because findings[0] is read next.
  ASSERT_GE(findings.size(), 2u);
  // 3,300 of 5,500 is 60%. The finding about the largest share is expected first, with the
  // severity that goes with it.
  EXPECT_EQ(findings[0]["title"], "North accounts for 60% of the total revenue");
  EXPECT_EQ(findings[0]["severity"], "high");
  EXPECT_EQ(findings[0]["tool"], "detect_findings");
  EXPECT_EQ(types.back(), "session.completed");
  // The streamed pieces must rebuild the stored answer exactly, with nothing added, lost or
  // reordered.
  EXPECT_EQ(r.streamed(), r.out.answer);
  // More than five deltas show that the answer arrives in pieces and not as one block.
  EXPECT_GT(std::count(types.begin(), types.end(), "delta"), 5);
  EXPECT_NE(r.out.answer.find("**What stands out**"), std::string::npos);

  // The rich response carries the chart and table the view shows, with no stored-row shapes.
  const json& rich = r.out.rich_response;
  ASSERT_TRUE(rich.is_object());
  bool chart = false;
  // Component order is left open: the loop looks for a chart anywhere and requires at least one.
  // Its values are plain numbers, 3300.0, where the answer text shows "3,300".
  for (const auto& c : rich["components"]) {
    if (c["type"] == "chart") {
      chart = true;
      EXPECT_EQ(c["data"][0], (json{{"label", "North"}, {"value", 3300.0}}));
    }
  }
  EXPECT_TRUE(chart);
  EXPECT_EQ(r.out.sources, json::parse(R"([{"name":"sales","id":"file_0123456789abcdef0123","type":"csv","records":10}])"));
}

// With room for one step the plan keeps rank_groups, the tool that answers the question, and drops
// the review, trend and findings steps around it.
TEST(AgentAnalyst, StepLimitCutsThePlanAndChatModeSendsOnlyText) {
  auto limited = ask("Top regions by revenue", "agent", {sales_source()}, 1);
  EXPECT_EQ(limited.events[2]["tools"], json::array({"rank_groups"}));
  EXPECT_EQ(limited.events[2]["maxIterations"], 1);
  int starts = 0;
  // Each comparison adds 0 or 1, so this counts the tools that really started and not just those
  // that were planned.
  for (const auto& e : limited.events) starts += e["type"] == "tool_start";
  EXPECT_EQ(starts, 1);
  EXPECT_NE(limited.out.answer.find("**North**: 3,300"), std::string::npos);

  // The same question in chat mode: no plan, tool or finding events reach the listener, yet the
  // answer still includes the finding.
  auto chat = ask("Top regions by revenue", "chat");
  for (const auto& t : chat.types()) EXPECT_TRUE(t == "thinking" || t == "delta") << t;
  // The single pass still says what stands out.
  EXPECT_NE(chat.out.answer.find("North accounts for 60%"), std::string::npos);
  EXPECT_EQ(chat.streamed(), chat.out.answer);
}

// Covers when agent mode asks back: two sources that fit equally well, or a question the data
// cannot answer. Chat mode and a question that is already clear must not ask.
TEST(AgentAnalyst, AgentAsksWhenTheQuestionLeavesAChoiceOpen) {
  // Returns the first interaction event, or a null value when the turn asked nothing, so is_object
  // and is_null tell the two apart.
  auto find = [](const Recorded& r) {
    for (const auto& e : r.events)
      if (e["type"] == "interaction.required") return e;
    return json();
  };
  // Two sources with the same columns: the agent answers from one and asks which was meant.
  Source last_year = sales_source();
  // Only the name differs from the first source. Id, columns and rows are the same, so nothing but
  // the name can settle which one is meant.
  last_year.name = "sales 2024";
  auto two = ask("Top regions by revenue", "agent", {sales_source(), last_year});
  json asked = find(two);
  ASSERT_TRUE(asked.is_object());
  EXPECT_EQ(asked["kind"], "choice");
  EXPECT_EQ(asked["question"], "I used sales. Which data source did you mean?");
  // Each option is the full question with its source added, so it can be sent back as the next
  // question without further context.
  EXPECT_EQ(asked["options"], json::array({"Top regions by revenue (in sales)", "Top regions by revenue (in sales 2024)"}));
  // The output holds the same interaction as the event but without the event's type, so that key
  // is removed before comparing.
  json without_type = asked;
  without_type.erase("type");
  EXPECT_EQ(two.out.interaction, without_type);
  EXPECT_EQ(two.out.rich_response["interaction"]["question"], asked["question"]);
  // The option names its source, which settles the choice.
  EXPECT_TRUE(find(ask("Top regions by revenue (in sales 2024)", "agent", {sales_source(), last_year})).is_null());

  // A question the data cannot answer is met with questions it can.
  json unknown = find(ask("What is the weather in Paris?", "agent"));
  ASSERT_TRUE(unknown.is_object());
  // The suggestions are built from the source's own name and columns, which makes them questions
  // this data can answer.
  EXPECT_EQ(unknown["options"][0], "How many records are in sales?");
  EXPECT_EQ(unknown["options"][1], "What are the top 5 region values by revenue?");

  // The same unanswerable question in chat mode gives no interaction event.
  EXPECT_TRUE(find(ask("What is the weather in Paris?", "chat")).is_null());
  EXPECT_TRUE(ask("Top regions by revenue", "agent").out.interaction.is_null());
}

// An attachment arrives as a text profile with one sample row and not as a table. Totals must come
// from the profile's figures: the sample row alone would give a revenue of 12, not 492,240.
TEST(AgentAnalyst, AnAttachedTableIsAnsweredFromItsProfile) {
  // Two traps are built in. One region is called "South, East", so the list of top values cannot
  // simply be split at commas, and some numbers contain grouping commas. The escaped bytes are a
  // UTF-8 dash.
  const std::string context =
      "Attached file (temporary analysis only \xE2\x80\x94 NOT saved): Q3 sales.xlsx\n"
      "Rows: 1200; fields: 3\n"
      "Field profile:\n"
      "- Region [text] distinct=4; top: North (120), South, East (80), East (40)\n"
      "- Revenue [number] min=3 max=1,250.5 mean=410.2 sum=492,240\n"
      "- Order date [date] from=2025-07-01 to=2025-09-30\n"
      "Sample rows (first 1):\n"
      "{\"Region\":\"North\",\"Revenue\":\"12\",\"Order date\":\"2025-07-01\"}\n"
      "Rules: answer from this profile and the sample rows; never print the full dataset or raw rows.";
  struct Case {
    const char* question;
    const char* expected;
  };
  // The first group can be read straight from the profile. Questions that would need the rows,
  // such as revenue by region or an average per day, must be declined by saying that only the
  // profile is there.
  const std::vector<Case> cases = {
      {"How many rows are in Q3 sales?", "**Q3 sales.xlsx** has **1200** rows (from the profile"},
      {"What is the total revenue?", "The total revenue in **Q3 sales.xlsx** is **492,240** (average 410.2, from 3 to 1,250.5)"},
      {"Which region is most common?", "North (120), South, East (80), East (40)"},
      {"How many regions are there?", "has **4** different values"},
      {"Revenue by region", "I only have the profile of **Q3 sales.xlsx**, not its rows"},
      {"Show the revenue trend", "Its order date runs from 2025-07-01 to 2025-09-30"},
      {"Summarise the attached table", "- **Revenue** (number): total 492,240"},
      // A total is not an average per day, nor the most frequent values a share.
      {"Average revenue per day", "I only have the profile of **Q3 sales.xlsx**, not its rows"},
      {"What share of rows are North?", "I only have the profile of **Q3 sales.xlsx**, not its rows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.question);
    TurnInput in;
    in.question = c.question;
    in.mode = "agent";
    in.extra_context = context;
    // The stored sales table also has Region and Revenue columns, so these cases show that the
    // attachment is preferred over a source that could answer too.
    in.sources = {sales_source()};
    std::vector<json> events;
    auto out = run_turn(in, [&](const json& e) {
      events.push_back(e);
      return true;
    });
    EXPECT_NE(out.answer.find(c.expected), std::string::npos) << out.answer;
    EXPECT_EQ(out.sources[0]["name"], "Q3 sales.xlsx");
    // Index 2 is the plan event, as in the streaming test. Reading the profile is the only step,
    // so the stored rows are not consulted.
    EXPECT_EQ(events[2]["tools"], json::array({"read_attachment_profile"}));
  }
  // A question that names the stored source better goes to its rows.
  TurnInput in;
  // The reverse case: the question names the stored source and the attached notes do not match it,
  // so the count must be the table's 10 and not the profile's 3.
  in.question = "How many records are in the sales source?";
  in.extra_context = "Attached file (temporary analysis only \xE2\x80\x94 NOT saved): notes.csv\nRows: 3; fields: 1\n";
  in.sources = {sales_source()};
  auto out = run_turn(in, [](const json&) { return true; });
  EXPECT_NE(out.answer.find("**sales** holds **10** records"), std::string::npos) << out.answer;
}

// A callback that returns false ends the turn early, and the output must say that it did not
// finish.
TEST(AgentAnalyst, StopsAtOnceWhenTheListenerIsGone) {
  TurnInput in;
  in.question = "Summarise the sales data";
  in.mode = "agent";
  in.sources = {sales_source()};
  int calls = 0;
  // The first four calls return true and the fifth false. A count of exactly 5 afterwards proves
  // that nothing more was sent once the listener had gone.
  auto out = run_turn(in, [&](const json&) { return ++calls < 5; });
  EXPECT_FALSE(out.finished);
  EXPECT_EQ(calls, 5);
}

// Column names come from the user's file, so they may hold characters that mean something in SQL
// or in a JSON path. They have to be handled as plain data and still match the words of the
// question.
TEST(AgentAnalyst, ColumnNamesNeverReachTheSqlAsText) {
  // Header names with quotes, a JSON path and an SQL comment still group and add up.
  Source odd{"file_odd", "odd", "csv", {}, 3};
  // The first element spells out the pair type so that the others can be bare braces. A appears
  // twice, which makes its 2 + 3 = 5 a real sum, while B's 5 comes from one row.
  for (auto [who, amount] : {std::pair{"A", "2"}, {"B", "5"}, {"A", "3"}}) {
    ordered_json row;
    row["Region\"'); DROP TABLE cells; --"] = who;
    row["$.amount"] = amount;
    odd.rows.push_back(row.dump());
  }
  auto r = ask("amount by region", "chat", {odd});
  EXPECT_NE(r.out.answer.find("| A | 5 |"), std::string::npos) << r.out.answer;
  EXPECT_NE(r.out.answer.find("| B | 5 |"), std::string::npos) << r.out.answer;
}

// total_rows says how many rows the source really has and may exceed the rows stored with it. The
// answer then has to say that its figures cover only 10 of 480.
TEST(AgentAnalyst, TruncatedSourceSaysWhatTheFiguresCover) {
  Source s = sales_source();
  s.total_rows = 480;
  auto r = ask("How many orders are there?", "chat", {s});
  EXPECT_NE(r.out.answer.find("The source has 480 rows, of which 10 are stored"), std::string::npos) << r.out.answer;
}

TEST(AgentFormat, NumbersPiecesAndTokens) {
  EXPECT_EQ(format_number(1234567.891), "1,234,567.89");
  EXPECT_EQ(format_number(-1500), "-1,500");
  EXPECT_EQ(format_number(-0.001), "0");
  EXPECT_EQ(format_number(999.999), "1,000");
  EXPECT_EQ(format_number(9983.8 / 8), "1,247.98");  // 1,247.975, held a hair below
  // The double nearest to 2.675 lies slightly below it, so plain rounding would give 2.67. The
  // expected result is the one a reader works out by hand.
  EXPECT_EQ(format_number(-2.675), "-2.68");
  EXPECT_EQ(format_number(0.004), "0");
  EXPECT_EQ(format_percent(0.6), "60%");
  EXPECT_EQ(format_percent(0.0526), "5.3%");
  // Holds line breaks, table bars, a double space and multi-byte letters, the places where cutting
  // text into pieces could drop or change something. Joining the pieces must give back the same
  // bytes.
  const std::string text = "Revenue by region:\n\n| North | 3,300 |\n| South | 1,900 |  ünïcode ok";
  auto pieces = text_pieces(text);
  std::string joined;
  for (auto& p : pieces) joined += p;
  EXPECT_EQ(joined, text);
  EXPECT_GT(pieces.size(), 4u);
  EXPECT_EQ(estimate_tokens(""), 0);
  EXPECT_EQ(estimate_tokens("abcde"), 2);
}

// A tool added from another file takes the questions it claims, with its own answer and source.
VELMORA_ANALYST_TOOL({"count_zebras", [](const Question&) { return std::string("Count the zebras"); },
                      [](ToolContext& t) {
                        // Setting the answer here makes it the final text of the turn; the test
                        // below compares it in full.
                        t.a.answer = Composed{"There are **7** zebras.", nullptr};
                        // Added after the sources that the turn already lists, which is why the
                        // test looks at the last one.
                        t.a.extra_sources.push_back({{"name", "zebra census"}, {"type", "document"}});
                        return json{{"zebras", 7}};
                      },
                      [](const TurnInput& in, const Question&) { return in.question.find("zebra") != std::string::npos; }})

TEST(AgentTools, ARegisteredToolAnswersTheQuestionsItClaims) {
  auto r = ask("How many zebras live here?", "agent");
  EXPECT_EQ(r.out.answer, "There are **7** zebras.");
  auto plan = std::find_if(r.events.begin(), r.events.end(), [](const json& e) { return e["type"] == "plan.created"; });
  ASSERT_NE(plan, r.events.end());
  // The claimed question still begins with the source review, and the new tool takes the place of
  // the built-in analysis steps.
  EXPECT_EQ((*plan)["tools"], json::array({"review_sources", "count_zebras"}));
  EXPECT_EQ((*plan)["steps"][1]["description"], "Count the zebras");
  EXPECT_EQ(r.out.sources.back()["name"], "zebra census");
  EXPECT_TRUE(r.out.findings.empty());
  // Other questions still go to the built-in tools.
  EXPECT_NE(ask("What is our total revenue?").out.answer.find("**5,500**"), std::string::npos);
  // Tool names are unique: registering one a second time throws, even when the rest of the entry
  // differs.
  EXPECT_THROW(register_tool({"count_zebras", nullptr, [](ToolContext&) { return json(); }}), std::logic_error);
}

// The number and date styles have to be worked out from the cells, as nothing in the table states
// them, and the two come from different regions.
TEST(AgentAnalyst, AnAttachedCsvIsReadWithEuropeanNumbersAndUsDates) {
  velmora::sources::Table t{"orders-eu.csv", {"Datum", "Region", "Amount"}, {}};
  // 03/15/2025 can only be month first, so 03/01 is 1 March and 04/02 is 2 April. "1.200,50" reads
  // as 1,200.50 and parentheses mean a negative amount: 1,200.50 + 980 - 100 = 2,080.50.
  t.rows = {{"03/01/2025", "Nord", "1.200,50"}, {"03/15/2025", "Sud", "980,00"}, {"04/02/2025", "Nord", "(100,00)"}};
  auto source = table_source(t);
  auto r = ask("What is the total amount?", "chat", {source});
  EXPECT_NE(r.out.answer.find("**2,080.50** over 3 records"), std::string::npos) << r.out.answer;
  EXPECT_NE(r.out.answer.find("from 2025-03-01 to 2025-04-02"), std::string::npos) << r.out.answer;
  // Leaves out the April row with its -100, so March comes to 1,200.50 + 980 = 2,180.50. Day-first
  // dates would give another result.
  r = ask("Amount in March", "chat", {source});
  EXPECT_NE(r.out.answer.find("**2,180.50**"), std::string::npos) << r.out.answer;
}

// "regional" is close to the column name Region and could be mistaken for a typing error. As part
// of the source's name it must be left alone, while "North" still filters the rows.
TEST(AgentAnalyst, ASourcesOwnNameIsNeverReadAsAMisspeltColumn) {
  Source regional = sales_source();
  regional.name = "regional-sales";
  auto r = ask("Show the revenue trend by month for North in regional-sales", "chat", {regional});
  EXPECT_NE(r.out.answer.find("**regional-sales (Region: North)**"), std::string::npos) << r.out.answer;
  EXPECT_EQ(r.out.answer.find("I read"), std::string::npos) << r.out.answer;
  // January in the North is 1,000 + 400 = 1,400; without the filter it would be 1,900.
  EXPECT_NE(r.out.answer.find("| 2025-01 | 1,400 |"), std::string::npos) << r.out.answer;
}
