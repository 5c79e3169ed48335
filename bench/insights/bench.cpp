// The insight engine over 100,000 and 1,000,000 stored rows: the full run (the typed columns of
// the rows read from SQLite, every detector, findings stored), its parts, and beside it the
// peer figures of the same run: SQLite fetching the same stored documents and doing nothing with
// them (the floor of any reader), and SQLite itself summing the rows by region and month (the
// smallest of the aggregations the engine makes).
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "insights/engine.hpp"
#include "insights/store.hpp"
#include "sources/typed.hpp"
#include "store/db.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using velmora::store::Conn;

// The steady clock never jumps when the system time is adjusted, so a measured span cannot come
// out negative.
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// If the file cannot be read the three strings stay empty and the result is just two spaces; the
// benchmark carries on.
std::string load_average() {
  std::ifstream f("/proc/loadavg");
  std::string one, five, fifteen;
  f >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

/// Sales rows over two years, five regions, eight products; North falls by 40% in the last month.
void store_rows(Conn& conn, const std::string& org, int rows) {
  const char* regions[] = {"North", "South", "East", "West", "Central"};
  const char* products[] = {"Tent", "Stove", "Pack", "Jacket", "Lamp", "Boots", "Mat", "Bottle"};
  const char* channels[] = {"Online", "Retail", "Wholesale"};
  // The seed is fixed and restarts with each call, so repeated runs of the benchmark measure the
  // same rows.
  std::uint32_t state = 7;
  // The low bits of such a generator repeat after short cycles, so the lowest eight are dropped
  // before callers take a remainder.
  auto next = [&state] { return (state = state * 1664525u + 1013904223u) >> 8; };
  // One transaction covers all the inserts; committing each row on its own would make filling the
  // table far slower.
  velmora::store::Transaction tx(conn);
  std::int32_t first = velmora::insights::days_from_civil(2024, 1, 1);
  for (int i = 0; i < rows; ++i) {
    // Spreads the rows evenly and in date order over the 731 days of 2024 and 2025. With 100000
    // rows, row 50000 gets offset 365 (2024-12-31) and the last row 730 (2025-12-31). The product
    // is taken in 64 bits because it would overflow an int from about 2.9 million rows.
    std::int32_t day = first + static_cast<std::int32_t>(static_cast<long long>(i) * 731 / rows);
    std::string date = velmora::insights::day_text(day);
    const char* region = regions[next() % 5];
    double revenue = 50 + next() % 200;
    // Dates in year-month-day form sort as text in calendar order, so a string comparison is
    // enough. Revenue starts between 50 and 249, so a North row in December 2025 holds 30 to
    // 149.4.
    if (date >= "2025-12-01" && region == regions[0]) revenue *= 0.6;
    char raw[320];
    // The record is built as JSON text with its numbers in quotes, so the engine has to recognise
    // Units and Revenue as numbers by itself.
    std::snprintf(raw, sizeof raw,
                  "{\"Order ID\":\"SO-%d\",\"Date\":\"%s\",\"Region\":\"%s\",\"Product\":\"%s\",\"Channel\":\"%s\","
                  "\"Units\":\"%u\",\"Revenue\":\"%.2f\"}",
                  i, date.c_str(), region, products[next() % 8], channels[next() % 3], 1 + next() % 9, revenue);
    nlohmann::json data = {{"integration_id", "file_bench"}, {"endpoint_id", ""}, {"data_type", "sales"},
                           {"organisation_id", org},         {"raw_data", raw},   {"record_key", "r" + std::to_string(i)}};
    // The id starts with the organisation, so the rows of both sizes can share one table without
    // clashing.
    conn.exec(
        "INSERT INTO documents (collection, id, data, organisation_id, seq, created_at, updated_at)"
        " VALUES ('integration_data', ?, ?, ?, ?, '', '')",
        {org + "-" + std::to_string(i), data.dump(), org, i + 1});
  }
  tx.commit();
}

// Times are in seconds. "floor" is the bare fetch of the documents and "peer" the single SQL
// aggregation.
struct Figures {
  double full = 0, load = 0, detect = 0, peer = 0, floor = 0;
  std::size_t findings = 0;
};

Figures measure(Conn& conn, const std::string& org, int repeats) {
  // The times start far above any real run so that the first round replaces them; with no rounds
  // at all they would be printed as they stand.
  Figures best{1e9, 1e9, 1e9, 1e9, 1e9, 0};
  for (int r = 0; r < repeats; ++r) {
    auto t = Clock::now();
    velmora::insights::generate(conn, "", org);
    // Each time keeps its own minimum, so the best read and the best detection may come from
    // different rounds and need not add up to the best full run.
    best.full = std::min(best.full, seconds_since(t));

    t = Clock::now();
    auto sources = velmora::insights::load_sources(conn, "", org);
    best.load = std::min(best.load, seconds_since(t));
    t = Clock::now();
    std::size_t n = 0;
    for (const auto& s : sources) n += velmora::insights::detect(s.table, s.label).size();
    best.detect = std::min(best.detect, seconds_since(t));
    best.findings = n;

    // The floor of any reader: the stored documents fetched page by page, nothing done with them.
    t = Clock::now();
    std::int64_t after = 0;
    // Pages continue from the last rowid seen, so later pages cost no more than the first. A page
    // shorter than 20000 ends the loop. At 100000 rows there are five full pages and then an empty
    // one, which is why the last row is read only when the page has any.
    for (std::size_t got = 20000; got == 20000;) {
      auto page = conn.all(
          "SELECT rowid, data FROM documents WHERE collection = 'integration_data' AND organisation_id = ? AND rowid > ?"
          " ORDER BY rowid LIMIT 20000",
          {org, after});
      got = page.size();
      if (got) after = page.back().integer(0);
    }
    best.floor = std::min(best.floor, seconds_since(t));

    t = Clock::now();
    // raw_data is itself JSON stored as a string, so it is extracted first and then parsed again
    // for each field. The first seven characters of the date give the month, such as 2025-12, and
    // SUM turns the quoted revenue into a number.
    conn.all(
        "SELECT json_extract(raw, '$.Region'), substr(json_extract(raw, '$.Date'), 1, 7), SUM(json_extract(raw, '$.Revenue'))"
        " FROM (SELECT json_extract(data, '$.raw_data') AS raw FROM documents"
        " WHERE collection = 'integration_data' AND organisation_id = ?) GROUP BY 1, 2",
        {org});
    best.peer = std::min(best.peer, seconds_since(t));
  }
  return best;
}

}  // namespace

// The first argument sets the number of rounds and the second replaces both sizes with one.
int main(int argc, char** argv) {
  int repeats = argc > 1 ? std::atoi(argv[1]) : 3;
  char pattern[] = "/tmp/velmora-insights-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  velmora::Config config;
  config.data_dir = pattern;
  auto app = velmora::open_app(config);
  auto conn = app->db.lease();

  std::printf("load average at start: %s; best of %d runs\n", load_average().c_str(), repeats);
  std::vector<std::pair<int, Figures>> results;
  std::vector<int> sizes = {100000, 1000000};
  if (argc > 2) sizes = {std::atoi(argv[2])};
  for (int rows : sizes) {
    // Each size has its own organisation, so the second measurement selects only its own rows
    // although the first set is still in the table.
    std::string org = "bench-" + std::to_string(rows);
    auto t = Clock::now();
    store_rows(*conn, org, rows);
    double stored = seconds_since(t);
    // The first reader after the writes types the new records once (the triggers logged them).
    t = Clock::now();
    // Typing happens here, before measure, so its one-off cost is reported separately and does not
    // distort the first round.
    velmora::sources::refresh(*conn);
    std::printf("%d rows: stored in %.3f s, typed in %.3f s\n", rows, stored, seconds_since(t));
    results.emplace_back(rows, measure(*conn, org, repeats));
    std::printf("load average after %d rows: %s\n", rows, load_average().c_str());
  }
  std::printf("%-8s %10s %8s %9s %9s %18s %21s\n", "rows", "full run s", "read s", "detect s", "findings", "peer: fetch only s",
              "peer: one GROUP BY s");
  for (const auto& [rows, f] : results)
    std::printf("%-8d %10.3f %8.3f %9.3f %9zu %18.3f %21.3f\n", rows, f.full, f.load, f.detect, f.findings, f.floor, f.peer);
  std::error_code ec;
  // The error code form does not throw, so a failed clean-up cannot stop the targets below from
  // being printed.
  std::filesystem::remove_all(pattern, ec);
  // Growth needs two sizes, so a run with a single size ends after the table.
  if (results.size() < 2) return 0;
  const Figures& small = results[0].second;
  const Figures& large = results[1].second;
  double growth = large.full / small.full, peer_growth = large.peer / small.peer;
  std::printf("growth from 100,000 to 1,000,000 rows: engine x%.1f, peer x%.1f (linear is x10)\n", growth, peer_growth);
  std::printf("engine beside the peer at 1,000,000 rows: %.1f times the time of one SQLite aggregation\n",
              large.full / large.peer);
  // The targets are independent: 0.1 s growing to 1.5 s meets the time but misses the growth at
  // x15.
  bool time_met = large.full < 2.0, linear_met = growth <= 12.0;
  std::printf("target: full run over 1,000,000 rows under 2 s on one core: %s (%.3f s)\n", time_met ? "met" : "missed",
              large.full);
  std::printf("target: growing linearly (at most x12 for ten times the rows): %s (x%.1f)\n", linear_met ? "met" : "missed",
              growth);
  // A missed target is only printed; the exit status stays 0.
  return 0;
}
