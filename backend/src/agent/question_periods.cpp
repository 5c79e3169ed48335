// Resolving the periods a question names to day ranges against the data's own first and last day.
#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>

#include "agent/question.hpp"

namespace velmora::agent {

namespace {

// Turns the period read from a question into a day range with a label and a completeness flag,
// measured against the data's first and last day and not today's date. Days are ISO "YYYY-MM-DD"
// strings throughout, so plain string comparison is date order, and a range's end is the day after
// its last day. Open-ended periods resolve the named period first and then extend from one of its
// edges. The outcome is copied into the question, which stays as it was when there is no data
// range.
const std::array<const char*, 12> kMonths = {"january", "february", "march",     "april",   "may",      "june",
                                             "july",    "august",   "september", "october", "november", "december"};

std::string two(int n) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", n);
  return b;
}

std::string day_of(int y, int m) { return std::to_string(y) + "-" + two(m) + "-01"; }
// Needs a month from 1 to 12, since it indexes the table with m - 1.
std::string month_name(int m) {
  std::string s = kMonths[static_cast<std::size_t>(m - 1)];
  s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  return s;
}

}  // namespace

// The forms are tried in order: exact day, open-ended, rolling span, relative unit, calendar
// months. Those before the relative week return at once and count as complete; the rest fall
// through to the completeness check at the end.
std::optional<DayRange> resolve_period(const PeriodAsk& p, const std::optional<std::pair<std::string, std::string>>& data) {
  if (!data) return std::nullopt;
  const std::string& last = data->second;
  int ly = std::stoi(last.substr(0, 4)), lm = std::stoi(last.substr(5, 2));
  auto next_month = [](int y, int m) { return m == 12 ? std::make_pair(y + 1, 1) : std::make_pair(y, m + 1); };
  DayRange r;
  // Steps by any number of days, negative too: timegm normalises a day of 0 or 32 into the
  // neighbouring month, so 2024-02-28 plus 1 gives 2024-02-29.
  auto next_day = [](const std::string& iso, int by = 1) {
    std::tm tm{};
    tm.tm_year = std::stoi(iso.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(iso.substr(5, 2)) - 1;
    tm.tm_mday = std::stoi(iso.substr(8, 2)) + by;
    tm.tm_hour = 12;
    std::time_t t = timegm(&tm);
    gmtime_r(&t, &tm);
    char b[16];
    std::strftime(b, sizeof b, "%Y-%m-%d", &tm);
    return std::string(b);
  };
  if (!p.day.empty()) return DayRange{p.day, next_day(p.day), p.day, true};
  if (p.open) {
    PeriodAsk named = p;
    // Clearing the flag ends the recursion after one level.
    named.open = 0;
    auto base = resolve_period(named, data);
    if (!base) return std::nullopt;
    std::string end = next_day(last);
    if (p.open == 1) r = {base->from, end, "since " + base->label + ", " + base->from + " to " + last, true};
    else if (p.open == 2) r = {base->to, end, "after " + base->label + ", " + base->to + " to " + last, true};
    else r = {data->first, base->from, "before " + base->label + ", " + data->first + " to " + next_day(base->from, -1), true};
    return r;
  }
  if (p.span > 0) {
    // Through the latest day: days and weeks counted back from it, months as whole calendar
    // months with the latest one up to that day.
    r.to = next_day(last);
    std::string unit = p.relative + (p.span == 1 ? "" : "s");
    if (p.relative == "month") {
      // Counts months from zero so the division carries over years: a last day in 2024-02 with a
      // span of 3 gives 24287, which is 2023 and month 12.
      int months = ly * 12 + lm - 1 - (p.span - 1);
      r.from = day_of(months / 12, months % 12 + 1);
    } else {
      int days = p.span * (p.relative == "week" ? 7 : 1);
      // The latest day counts as one of the span, hence the 1: seven days up to 2024-03-10 start
      // on 2024-03-04.
      r.from = next_day(last, 1 - days);
    }
    r.label = "the last " + std::to_string(p.span) + " " + unit + " in the data, " + r.from + " to " + last;
    r.complete = true;
    return r;
  }
  if (p.relative == "day") {
    std::string day = next_day(last, -p.back);
    return DayRange{day, next_day(day),
                    day + (p.back ? ", the day before the latest in the data" : ", the latest day in the data"), true};
  }
  if (!p.relative.empty()) {
    if (p.relative == "week") {
      // Weeks start on Monday; the latest week is the one holding the data's last day.
      std::tm tm{};
      tm.tm_year = ly - 1900;
      tm.tm_mon = lm - 1;
      tm.tm_mday = std::stoi(last.substr(8, 2));
      tm.tm_hour = 12;
      std::time_t t = timegm(&tm);
      gmtime_r(&t, &tm);
      // tm_wday has Sunday as 0; adding 6 modulo 7 makes it the days since Monday, so a Sunday
      // goes back 6 and a Monday 0.
      int back_days = (tm.tm_wday + 6) % 7 + 7 * p.back;
      std::time_t monday = t - static_cast<std::time_t>(back_days) * 86400;
      char a[16], b[16];
      std::tm m1{}, m2{};
      gmtime_r(&monday, &m1);
      std::time_t sunday_next = monday + 7 * 86400;
      gmtime_r(&sunday_next, &m2);
      std::strftime(a, sizeof a, "%Y-%m-%d", &m1);
      std::strftime(b, sizeof b, "%Y-%m-%d", &m2);
      r.from = a;
      r.to = b;
      r.label = "the week of " + r.from + (p.back ? ", the week before the latest in the data" : ", the latest week in the data");
    } else if (p.relative == "month") {
      int y = ly, m = lm - p.back;
      // Wraps once only, so the step back may not pass January of the previous year.
      if (m < 1) m += 12, --y;
      auto [ny, nm] = next_month(y, m);
      r = {day_of(y, m), day_of(ny, nm), month_name(m) + " " + std::to_string(y), true};
      r.label += p.back ? ", the month before the latest in the data" : ", the latest month in the data";
    } else if (p.relative == "quarter") {
      // From February, one quarter back gives 0, which becomes Q4 of the year before; its end then
      // rolls over to January.
      int q = (lm - 1) / 3 + 1 - p.back, y = ly;
      if (q < 1) q += 4, --y;
      int to_m = q * 3 == 12 ? 1 : q * 3 + 1, to_y = q * 3 == 12 ? y + 1 : y;
      r = {day_of(y, q * 3 - 2), day_of(to_y, to_m), "Q" + std::to_string(q) + " " + std::to_string(y), true};
      r.label += p.back ? ", the quarter before the latest in the data" : ", the latest quarter in the data";
    } else {
      int y = ly - p.back;
      r = {day_of(y, 1), day_of(y + 1, 1), std::to_string(y), true};
      if (p.to_date && p.back) {
        // The same days a year before: up to the latest day's date in that year.
        std::string end = std::to_string(std::stoi(last.substr(0, 4)) - p.back) + last.substr(4);
        // 2024-02-29 moved to 2023 is no real date, and next_day would roll it to 2023-03-02,
        // letting March 1 into the range.
        if (end.ends_with("-02-29")) end.replace(8, 2, "28");
        r.label = std::to_string(y) + "-01-01 to " + end + ", the same period a year before";
        r.to = next_day(end);
      } else if (p.to_date) {
        r.to = last;  // the day after is added below
        r.label = std::to_string(y) + " to date (up to " + last + ", the latest day in the data)";
      } else {
        r.label += p.back ? ", the year before the latest in the data" : ", the latest year in the data";
      }
    }
    // Ending right after the last day also makes the check below call a period to date complete.
    if (p.to_date && !p.back) r.to = next_day(last);  // through the last day itself
  } else {
    int y = p.year;
    bool latest_year = false;
    if (y == 0) {
      // A month or quarter without a year: the latest such one the data has.
      y = ly;
      // With data ending in May 2024, "October" means 2023, while "May" and "February" mean 2024.
      if (p.from_month > lm) --y;
      latest_year = true;
    }
    if (p.from_month == 0) {
      r = {day_of(y, 1), day_of(y + 1, 1), std::to_string(y), true};
    } else {
      // An end month before the start month runs into the next year: November to February from
      // 2023 ends in February 2024.
      int ty = p.to_year ? p.to_year : (p.to_month < p.from_month ? y + 1 : y);
      auto [ny, nm] = next_month(ty, p.to_month);
      r.from = day_of(y, p.from_month);
      r.to = day_of(ny, nm);
      // Three months starting in January, April, July or October: April to June gives 6 / 3, so
      // Q2.
      bool quarter = p.to_month - p.from_month == 2 && p.from_month % 3 == 1 && ty == y;
      bool half = p.to_month - p.from_month == 5 && (p.from_month == 1 || p.from_month == 7) && ty == y;
      if (quarter) r.label = "Q" + std::to_string(p.to_month / 3) + " " + std::to_string(y);
      else if (half) r.label = "H" + std::to_string(p.to_month / 6) + " " + std::to_string(y);
      else if (p.from_month == p.to_month && ty == y) r.label = month_name(p.from_month) + " " + std::to_string(y);
      else
        r.label = month_name(p.from_month) + (ty != y ? " " + std::to_string(y) : "") + " to " + month_name(p.to_month) + " " +
                  std::to_string(ty);
      // A day of 0 means none was given, and that side keeps its month's edge.
      if (p.month_day || p.to_month_day) {
        // "March 15", "from March 1 to March 15": the days, from the first named to the last.
        auto day = [](const std::string& month_start, int d) {
          return month_start.substr(0, 8) + (d < 10 ? "0" : "") + std::to_string(d);
        };
        if (p.month_day) r.from = day(r.from, p.month_day);
        if (p.to_month_day) r.to = next_day(day(day_of(ty, p.to_month), p.to_month_day));
        std::string last_day = next_day(r.to, -1);
        r.label = r.from == last_day ? r.from : r.from + " to " + last_day;
      }
    }
    if (latest_year && data->first.substr(0, 4) != data->second.substr(0, 4)) r.label += ", the latest in the data";
  }
  // Only the data's last day is tested: a period wholly before or after it counts as complete, and
  // a late first day is not noticed.
  r.complete = !(r.from <= last && last < r.to) || [&] {
    // The data ends inside the period unless its last day is the period's last day.
    std::tm tm{};
    tm.tm_year = std::stoi(r.to.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(r.to.substr(5, 2)) - 1;
    // The range's end is exclusive, so its last day is one earlier; on the first of a month this
    // gives 0, which timegm turns into the previous month's last day.
    tm.tm_mday = std::stoi(r.to.substr(8, 2)) - 1;
    tm.tm_hour = 12;
    std::time_t t = timegm(&tm);
    gmtime_r(&t, &tm);
    char b[16];
    std::strftime(b, sizeof b, "%Y-%m-%d", &tm);
    return last == b;
  }();
  return r;
}

// Only the first period is resolved here.
void resolve_periods(Question& q, const std::optional<std::pair<std::string, std::string>>& data) {
  if (q.periods.empty()) return;
  if (auto r = resolve_period(q.periods.front(), data)) {
    q.from_day = r->from;
    q.to_day = r->to;
    q.period_label = r->label;
    q.period_complete = r->complete;
  }
}

}  // namespace velmora::agent
