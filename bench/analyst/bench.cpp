// Answer time of the analyst over a synced integration of orders (a date, three text dimensions
// and two measures) at 100,000 and 1,000,000 stored rows: a total, a group-by-sum, a monthly
// trend and a "why did it change" question, each beside the bare SQL floor of the same figure
// over a typed table (the least any answer can cost), with the growth from 100k to 1M rows.
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "agent/analyst.hpp"
#include "agent/workbench.hpp"
#include "store/db.hpp"

using namespace velmora;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

struct Data {
  agent::Source source;
  std::unique_ptr<store::Conn> typed;
};

Data make(std::size_t n) {
  Data d{{"sync_orders", "orders", "custom", {}, static_cast<std::int64_t>(n)}, std::make_unique<store::Conn>(":memory:")};
  d.typed->exec_script("CREATE TABLE t (day TEXT, region TEXT, product TEXT, channel TEXT, units REAL, revenue REAL)");
  const char* regions[] = {"North", "South", "East", "West"};
  const char* products[] = {"Tent", "Stove", "Pack", "Jacket", "Lamp", "Boots"};
  const char* channels[] = {"Online", "Retail", "Wholesale"};
  std::uint32_t s = 1;
  auto next = [&](int k) {
    s = s * 1664525u + 1013904223u;
    return static_cast<int>((s >> 8) % static_cast<std::uint32_t>(k));
  };
  store::Transaction tx(*d.typed);
  d.source.rows.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    char day[16];
    std::snprintf(day, sizeof day, "2025-%02d-%02d", 1 + static_cast<int>(i * 12 / n), 1 + next(28));
    int units = 1 + next(9);
    double revenue = units * (20 + next(200));
    nlohmann::ordered_json r = {
        {"Date", day},    {"Region", regions[next(4)]}, {"Product", products[next(6)]}, {"Channel", channels[next(3)]},
        {"Units", units}, {"Revenue", revenue}};
    d.source.rows.push_back(r.dump());
    d.typed->exec("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?)",
                  {std::string(day), r["Region"].get<std::string>(), r["Product"].get<std::string>(),
                   r["Channel"].get<std::string>(), static_cast<double>(units), revenue});
  }
  tx.commit();
  return d;
}

double answer_time(const Data& d, const std::string& question) {
  agent::TurnInput in;
  in.question = question;
  in.mode = "agent";
  in.sources = {d.source};
  auto t = Clock::now();
  auto out = agent::run_turn(in, [](const nlohmann::json&) { return true; });
  double s = seconds_since(t);
  if (!out.finished || out.answer.find("couldn't") != std::string::npos)
    std::printf("  (unexpected answer to %s)\n", question.c_str());
  return s;
}

double floor_time(const Data& d, const std::string& sql) {
  auto t = Clock::now();
  d.typed->all(sql);
  return seconds_since(t);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes = {100000, 1000000};
  if (argc > 1) sizes = {static_cast<std::size_t>(std::stoul(argv[1]))};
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
  std::vector<std::vector<double>> times(questions.size());
  bool met = true;
  std::printf("%-20s %10s %12s %12s\n", "question", "rows", "analyst s", "SQL floor s");
  for (std::size_t n : sizes) {
    auto data = make(n);
    {
      // What every answer starts with today: loading the rows into the scratch database and profiling them.
      auto t = Clock::now();
      agent::Workbench bench({data.source});
      double load = seconds_since(t);
      t = Clock::now();
      bench.profile(0);
      std::printf("%-20s %10zu %12.3f %12s\n", "(load)", n, load, "");
      std::printf("%-20s %10zu %12.3f %12s\n", "(profile)", n, seconds_since(t), "");
    }
    for (std::size_t k = 0; k < questions.size(); ++k) {
      double a = answer_time(data, questions[k].question), f = floor_time(data, questions[k].floor);
      times[k].push_back(a);
      std::printf("%-20s %10zu %12.3f %12.3f\n", questions[k].name, n, a, f);
      if (n >= 1000000 && a > 1.0) met = false;
    }
  }
  if (sizes.size() == 2)
    for (std::size_t k = 0; k < questions.size(); ++k)
      std::printf("%-20s grows %.1fx for 10x the rows\n", questions[k].name, times[k][1] / times[k][0]);
  std::printf("target: every answer within 1 s at 1,000,000 rows on one core: %s\n",
              sizes.back() >= 1000000 ? (met ? "met" : "missed") : "not measured");
  return 0;
}
