/*
 * Turns one table into a list of findings. detect asks shape_of which columns are worth analysing,
 * then passes that Shape and one shared output vector to the detectors, which append to it in
 * turn. The detectors that need time run only when a date column was chosen. The remaining
 * functions are shared arithmetic and naming: weeks and months are both numbered as consecutive
 * integers, so p + 1 is the next period whatever the grain.
 */
#include "insights/engine.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "agent/format.hpp"

namespace velmora::insights {

namespace {

// Splits at characters that are not letters or digits, never at a change of case: "Order_ID" gives
// "order" and "id", while "OrderId" stays the single word "orderid".
std::vector<std::string> words_of(const std::string& name) {
  std::vector<std::string> words;
  std::string cur;
  for (char c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)))
      cur.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    else if (!cur.empty()) words.push_back(cur), cur.clear();
  }
  if (!cur.empty()) words.push_back(cur);
  return words;
}

/// Identifiers and calendar parts are numbers or labels, not something to add up or split by.
bool is_identifier(const std::string& name) {
  auto w = words_of(name);
  if (w.empty()) return true;
  static const char* kLast[] = {"id", "no", "number", "code", "zip", "key", "ref", "uuid", "phone", "email"};
  static const char* kCalendar[] = {"year", "month", "day", "week", "quarter", "date", "time"};
  for (const char* k : kLast)
    if (w.back() == k) return true;
  // Calendar words count only when they are the whole name, so "Year" is skipped but "sales_month"
  // may still be a measure.
  if (w.size() == 1)
    for (const char* k : kCalendar)
      if (w[0] == k) return true;
  return false;
}

bool preferred_measure(const std::string& name) {
  static const char* kWords[] = {"revenue", "sales", "amount",   "total", "value", "profit", "price",
                                 "cost",    "units", "quantity", "qty",   "spend", "income", "orders"};
  for (const auto& w : words_of(name))
    for (const char* k : kWords)
      if (w == k) return true;
  return false;
}

}  // namespace

Shape shape_of(const Table& t) {
  Shape s;
  const auto& cols = t.columns();
  std::vector<int> preferred, others;
  for (int i = 0; i < static_cast<int>(cols.size()); ++i) {
    const Column& c = cols[i];
    std::int64_t filled = c.numbers + c.days + c.text_cells;
    if (filled == 0) continue;
    // The first column with at least 80% days wins: 4 days among 5 filled cells pass, as 4 * 5 >=
    // 5 * 4. This stands before the name test because a column called "date" would be dropped
    // there.
    if (s.date < 0 && c.days >= 2 && c.days * 5 >= filled * 4) {
      s.date = i;
      continue;
    }
    if (is_identifier(c.name)) continue;
    // A measure must be mostly numbers and also filled in at least half of the rows.
    if (c.numbers * 5 >= filled * 4 && filled * 2 >= static_cast<std::int64_t>(t.rows()))
      (preferred_measure(c.name) ? preferred : others).push_back(i);
    else if (c.text_cells * 5 >= filled * 4 && !c.overflow && c.texts.size() >= 2 && c.texts.size() <= 50 &&
             s.segments.size() < 3)
      s.segments.push_back(i);
  }
  for (int i : preferred)
    if (s.measures.size() < 2) s.measures.push_back(i);
  for (int i : others)
    if (s.measures.size() < 2) s.measures.push_back(i);
  // -1 stands for counting rows, so the detectors find at least one measure here.
  if (s.measures.empty()) s.measures.push_back(-1);
  return s;
}

std::string measure_name(const Table& t, int measure) { return measure < 0 ? "Rows" : t.columns()[measure].name; }

double cell_measure(const Table& t, int measure, std::size_t row, bool& ok) {
  if (measure < 0) return ok = true, 1.0;
  const Column& c = t.columns()[measure];
  ok = c.kind[row] == Cell::number;
  return ok ? c.value[row] : 0.0;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::size_t mid = v.size() / 2;
  // nth_element leaves the smaller values before mid, so for an even count their maximum is the
  // other middle value: {4, 1, 3, 2} gives (3 + 2) / 2 = 2.5. The vector is a copy, so the
  // caller's order survives.
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid), v.end());
  double m = v[mid];
  if (v.size() % 2 == 0) m = (m + *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(mid))) / 2;
  return m;
}

std::string signed_percent(double f) {
  std::string p = agent::format_percent(std::fabs(f));
  if (p == "0%") return p;
  return (f < 0 ? "-" : "+") + p;
}

std::int32_t period_of(std::int32_t day, Grain g) {
  if (g == Grain::week) {
    std::int32_t x = day + 3;  // 1970-01-01 was a Thursday; weeks start on Monday
    // The remainder is made non-negative first because % truncates towards zero. Day -4 gives x =
    // -1 and remainder 6, so (-1 - 6) / 7 = -1, the week before period 0.
    return (x - (((x % 7) + 7) % 7)) / 7;
  }
  int y, m, d;
  civil(day, y, m, d);
  // November 2025 becomes 2025 * 12 + 10 = 24310; dividing by 12 and taking the remainder gives
  // the year and month back.
  return y * 12 + (m - 1);
}

std::int32_t period_first_day(std::int32_t p, Grain g) {
  if (g == Grain::week) return p * 7 - 3;
  return days_from_civil(p / 12, p % 12 + 1, 1);
}

std::int32_t period_last_day(std::int32_t p, Grain g) { return period_first_day(p + 1, g) - 1; }

std::string period_label(std::int32_t p, Grain g) {
  if (g == Grain::week) return "the week of " + day_text(period_first_day(p, g));
  static const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                  "July",    "August",   "September", "October", "November", "December"};
  return std::string(kMonths[p % 12]) + " " + std::to_string(p / 12);
}

std::string period_code(std::int32_t p, Grain g) {
  char buf[32];
  if (g == Grain::month) {
    std::snprintf(buf, sizeof buf, "%04d-%02d", p / 12, p % 12 + 1);
    return buf;
  }
  // ISO week: the year and week of the week's Thursday.
  std::int32_t thursday = period_first_day(p, g) + 3;
  int y, m, d;
  civil(thursday, y, m, d);
  int week = (thursday - days_from_civil(y, 1, 1)) / 7 + 1;
  std::snprintf(buf, sizeof buf, "%04d-W%02d", y, week);
  return buf;
}

std::vector<Finding> detect(const Table& table, const std::string& label) {
  std::vector<Finding> out;
  if (table.rows() == 0) return out;
  Shape s = shape_of(table);
  detect_concentration(table, s, label, out);
  if (s.date >= 0) {
    detect_changes(table, s, label, out);
    detect_trends(table, s, label, out);
    detect_outliers(table, s, label, out);
    detect_gaps(table, s, label, out);
  }
  return out;
}

}  // namespace velmora::insights
