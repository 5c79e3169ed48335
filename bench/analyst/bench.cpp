// Answer time of the analyst over a synced integration of orders (a date, three text dimensions
// and two measures) stored in the backend's database at 100,000 and 1,000,000 rows: a total, a
// group-by-sum, a monthly trend and a "why did it change" question, each the whole turn as the
// chat route runs it (the workspace read from the store, then the answer), repeated, beside the
// bare SQL floor of the same figure over a plain typed table (the least any answer can cost),
// with the growth from 100k to 1M rows and the machine's load.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "agent/analyst.hpp"
#include "agent/format.hpp"
#include "agent/workspace.hpp"
#include "app/app.hpp"
#include "store/db.hpp"

using namespace velmora;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::string load_average() {
  std::ifstream f("/proc/loadavg");
  std::string one, five, fifteen;
  f >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

/// Stores the orders as a sync does (one integration_data record each) and the same rows in a
/// plain typed table for the floor. Returns the seconds the store writes took.
double make(store::Conn& conn, store::Conn& typed, const std::string& org, std::size_t n) {
  typed.exec_script("CREATE TABLE t (day TEXT, region TEXT, product TEXT, channel TEXT, units REAL, revenue REAL)");
  const char* regions[] = {"North", "South", "East", "West"};
  const char* products[] = {"Tent", "Stove", "Pack", "Jacket", "Lamp", "Boots"};
  const char* channels[] = {"Online", "Retail", "Wholesale"};
  std::uint32_t s = 1;
  auto next = [&](int k) {
    s = s * 1664525u + 1013904223u;
    return static_cast<int>((s >> 8) % static_cast<std::uint32_t>(k));
  };
  auto t = Clock::now();
  store::Transaction tx(conn);
  store::Transaction ttx(typed);
  for (std::size_t i = 0; i < n; ++i) {
    char day[16];
    std::snprintf(day, sizeof day, "2025-%02d-%02d", 1 + static_cast<int>(i * 12 / n), 1 + next(28));
    int units = 1 + next(9);
    double revenue = units * (20 + next(200));
    nlohmann::ordered_json r = {
        {"Date", day},    {"Region", regions[next(4)]}, {"Product", products[next(6)]}, {"Channel", channels[next(3)]},
        {"Units", units}, {"Revenue", revenue}};
    nlohmann::json data = {{"integration_id", "sync_orders"},
                           {"endpoint_id", "orders"},
                           {"data_type", "orders"},
                           {"source_type", "custom"},
                           {"organisation_id", org},
                           {"raw_data", r},
                           {"record_key", "o" + std::to_string(i)}};
    conn.exec(
        "INSERT INTO documents (collection, id, data, organisation_id, seq, created_at, updated_at)"
        " VALUES ('integration_data', ?, ?, ?, ?, '', '')",
        {org + "-" + std::to_string(i), data.dump(), org, static_cast<long long>(i + 1)});
    typed.exec("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?)",
               {std::string(day), r["Region"].get<std::string>(), r["Product"].get<std::string>(),
                r["Channel"].get<std::string>(), static_cast<double>(units), revenue});
  }
  ttx.commit();
  tx.commit();
  return seconds_since(t);
}

struct Answer {
  double seconds = 0;
  std::string text;
};

Answer answer(store::Database& db, const std::string& org, const std::string& question) {
  auto t = Clock::now();
  agent::TurnInput in;
  {
    auto conn = db.lease();
    in.sources = agent::load_workspace(*conn, "", org, false).sources;
  }
  in.question = question;
  in.mode = "agent";
  auto out = agent::run_turn(in, [](const nlohmann::json&) { return true; });
  return {seconds_since(t), out.answer};
}

double floor_time(store::Conn& typed, const std::string& sql) {
  auto t = Clock::now();
  typed.all(sql);
  return seconds_since(t);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes = {100000, 1000000};
  if (argc > 1) sizes = {static_cast<std::size_t>(std::stoul(argv[1]))};
  if (sizes.front() == 0) {
    std::fprintf(stderr, "usage: velmora-analyst-bench [ROWS > 0] [REPEATS]\n");
    return 2;
  }
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  struct Q {
    const char* name;
    const char* question;
    const char* floor;
  };
  const std::vector<Q> questions = {
      {"total", "What is the total revenue?", "SELECT SUM(revenue) FROM t"},
      {"group-by-sum", "Revenue by region", "SELECT region, SUM(revenue) FROM t GROUP BY 1"},
      {"monthly trend", "Revenue trend by month", "SELECT substr(day, 1, 7), SUM(revenue) FROM t GROUP BY 1"},
      {"why did it change", "Why did revenue drop in December?",
       "SELECT region, SUM(CASE WHEN day >= '2025-12' THEN revenue ELSE -revenue END) FROM t WHERE day >= '2025-11' GROUP BY 1"},
  };
  char pattern[] = "/tmp/velmora-analyst-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  Config config;
  config.data_dir = pattern;
  auto app = open_app(config);

  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("load average at start: %s; best and median of %d runs\n", load_average().c_str(), repeats);
  std::printf("%-20s %10s %10s %10s %12s\n", "question", "rows", "best s", "median s", "SQL floor s");
  std::vector<std::vector<double>> times(questions.size());
  bool met = true, right = true;
  for (std::size_t n : sizes) {
    std::string org = "bench-" + std::to_string(n);
    store::Conn typed(":memory:");
    double write = 0;
    {
      auto conn = app->db.lease();
      write = make(*conn, typed, org, n);
    }
    std::printf("%-20s %10zu %10.3f %10s %12s\n", "(store the rows)", n, write, "", "");
    // The first reader after the writes types the new records (the triggers logged them).
    auto t = Clock::now();
    {
      auto conn = app->db.lease();
      agent::load_workspace(*conn, "", org, false);
    }
    std::printf("%-20s %10zu %10.3f %10s %12s\n", "(type the new rows)", n, seconds_since(t), "", "");
    auto expected = agent::format_number(typed.one("SELECT SUM(revenue) FROM t")->real(0));
    // The first answer after the writes reads the columns it needs into memory; the answers
    // timed below find them there until the next write.
    auto cold = answer(app->db, org, questions.back().question);
    std::printf("%-20s %10zu %10.3f %10s %12s\n", "(first answer)", n, cold.seconds, "", "");
    for (std::size_t k = 0; k < questions.size(); ++k) {
      std::vector<double> runs;
      for (int r = 0; r < repeats; ++r) {
        auto a = answer(app->db, org, questions[k].question);
        runs.push_back(a.seconds);
        if (k == 0 && a.text.find(expected) == std::string::npos) right = false;
        if (a.text.find("couldn't") != std::string::npos) std::printf("  (unexpected answer to %s)\n", questions[k].question);
      }
      std::sort(runs.begin(), runs.end());
      double best = runs.front(), median = runs[runs.size() / 2], f = floor_time(typed, questions[k].floor);
      times[k].push_back(median);
      std::printf("%-20s %10zu %10.3f %10.3f %12.3f\n", questions[k].name, n, best, median, f);
      if (n >= 1000000 && median > 1.0) met = false;
    }
    std::printf("load average after %zu rows: %s\n", n, load_average().c_str());
  }
  bool linear = true;
  if (sizes.size() == 2)
    for (std::size_t k = 0; k < questions.size(); ++k) {
      double growth = times[k][1] / times[k][0];
      if (growth > 13) linear = false;
      std::printf("%-20s grows %.1fx for 10x the rows\n", questions[k].name, growth);
    }
  std::printf("the total matches SUM over the rows: %s\n", right ? "yes" : "NO");
  std::printf("target: every answer within 1 s at 1,000,000 rows on one core: %s\n",
              sizes.back() >= 1000000 ? (met && right ? "met" : "missed") : "not measured");
  if (sizes.size() == 2) std::printf("target: growing linearly (at most 13x for 10x the rows): %s\n", linear ? "met" : "missed");
  std::filesystem::remove_all(pattern);
  return 0;
}
