/*
 * Turns the wording of a request and the last day of the data into two inclusive ISO day ranges,
 * the one asked for and the one right before it. The lower-cased question is tried against one
 * reading after another: two explicit dates, a quarter, a month name, a year, and at last the
 * month of the latest day. The first reading that fits returns through a builder, which formats
 * both ranges and their labels. Days travel as year, month and day numbers and become a serial day
 * count only where a range has to be shifted by its own length.
 */
#include "agent/report_period.hpp"

#include <array>
#include <cstdio>
#include <regex>

#include "agent/question.hpp"

namespace velmora::agent {

namespace {

const std::array<const char*, 12> kMonths = {"january", "february", "march",     "april",   "may",      "june",
                                             "july",    "august",   "september", "october", "november", "december"};

struct Day {
  int y = 0, m = 0, d = 0;
};

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// The month indexes the table unguarded, so it must be 1 to 12; iso_day checks that before it
// calls here.
int days_in(int y, int m) {
  static const int n[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : n[m - 1];
}

// Days since 1970-01-01 and back (the usual civil-calendar conversion).
long to_days(Day v) {
  // The year is counted from March, which puts the leap day last and keeps the month formula
  // regular. 1970-01-01 becomes year 1969, era 4, day 135080 of that era: 584388 + 135080 - 719468
  // = 0.
  int y = v.m <= 2 ? v.y - 1 : v.y;
  long era = (y >= 0 ? y : y - 399) / 400;
  long yoe = y - era * 400;
  long doy = (153L * (v.m + (v.m > 2 ? -3 : 9)) + 2) / 5 + v.d - 1;
  long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}
Day from_days(long z) {
  z += 719468;
  long era = (z >= 0 ? z : z - 146096) / 146097;
  long doe = z - era * 146097;
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long mp = (5 * doy + 2) / 153;
  int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts months from March as 0, so 10 and 11 are January and February, which belong to the
  // next calendar year; the line below adds that year back.
  int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0)), m, d};
}

std::string iso(Day v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", v.y, v.m, v.d);
  return buf;
}
// Reads fixed positions without checking them, so the text must already have the shape iso()
// writes.
Day parse(const std::string& s) { return {std::stoi(s.substr(0, 4)), std::stoi(s.substr(5, 2)), std::stoi(s.substr(8, 2))}; }

std::string month_label(int y, int m) {
  std::string name = kMonths[m - 1];
  name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name + " " + std::to_string(y);
}

ReportPeriod month_period(int y, int m) {
  int py = m == 1 ? y - 1 : y, pm = m == 1 ? 12 : m - 1;
  return {month_label(y, m),   iso({y, m, 1}),   iso({y, m, days_in(y, m)}),
          month_label(py, pm), iso({py, pm, 1}), iso({py, pm, days_in(py, pm)})};
}

ReportPeriod quarter_period(int y, int q) {
  int py = q == 1 ? y - 1 : y, pq = q == 1 ? 4 : q - 1;
  auto label = [](int year, int quarter) {
    std::string s = "Q";
    s += std::to_string(quarter);
    s += ' ';
    s += std::to_string(year);
    return s;
  };
  // Quarter q ends in month 3q and starts two months earlier: Q1 2025 runs from January to March,
  // and its previous quarter is Q4 2024, October to December.
  return {label(y, q),   iso({y, q * 3 - 2, 1}),   iso({y, q * 3, days_in(y, q * 3)}),
          label(py, pq), iso({py, pq * 3 - 2, 1}), iso({py, pq * 3, days_in(py, pq * 3)})};
}

ReportPeriod year_period(int y) {
  return {std::to_string(y), iso({y, 1, 1}), iso({y, 12, 31}), std::to_string(y - 1), iso({y - 1, 1, 1}), iso({y - 1, 12, 31})};
}

// The same number of days, ending the day before the range starts.
ReportPeriod range_period(const std::string& from, const std::string& to) {
  long a = to_days(parse(from)), b = to_days(parse(to));
  // Both ends count, hence the + 1. 2025-01-01 to 2025-03-31 is 90 days, so the range before it is
  // 2024-10-03 to 2024-12-31.
  long length = b - a + 1;
  std::string pf = iso(from_days(a - length)), pt = iso(from_days(a - 1));
  return {from + " to " + to, from, to, pf + " to " + pt, pf, pt};
}

bool has_word(const std::vector<std::string>& words, const std::string& w) {
  return std::find(words.begin(), words.end(), w) != words.end();
}

}  // namespace

std::optional<std::string> iso_day(const std::string& text) {
  // Anchored at the start only, so a timestamp passes and whatever follows the day is dropped.
  static const std::regex day(R"(^(\d{4})[-/](\d{2})[-/](\d{2}))");
  std::smatch m;
  if (!std::regex_search(text, m, day)) return std::nullopt;
  int y = std::stoi(m[1]), mo = std::stoi(m[2]), d = std::stoi(m[3]);
  // The month is tested first because days_in indexes its table with it.
  if (mo < 1 || mo > 12 || d < 1 || d > days_in(y, mo)) return std::nullopt;
  return iso({y, mo, d});
}

std::optional<ReportPeriod> report_period(const std::string& question, const std::string& latest_day) {
  auto latest_text = iso_day(latest_day);
  if (!latest_text) return std::nullopt;
  Day latest = parse(*latest_text);
  std::string lower;
  for (char c : question) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  auto words = words_of(lower);

  // A date range: the two days it names, earliest first.
  static const std::regex day_re(R"((\d{4})[-/](\d{2})[-/](\d{2}))");
  std::vector<std::string> days;
  for (auto it = std::sregex_iterator(lower.begin(), lower.end(), day_re); it != std::sregex_iterator(); ++it)
    if (auto d = iso_day(it->str())) days.push_back(*d);
  if (days.size() >= 2) {
    // Fixed-width ISO text sorts in date order, so comparing the strings is enough. Dates past the
    // second are ignored.
    std::string a = std::min(days[0], days[1]), b = std::max(days[0], days[1]);
    return range_period(a, b);
  }

  std::smatch m;
  static const std::regex year_re(R"(\b((?:19|20)\d{2})\b)");
  int named_year = std::regex_search(lower, m, year_re) ? std::stoi(m[1]) : 0;

  static const std::regex quarter_re(R"(\bq([1-4])\b)");
  static const std::array<const char*, 4> ordinal = {"first", "second", "third", "fourth"};
  int quarter = 0;
  if (std::regex_search(lower, m, quarter_re)) quarter = std::stoi(m[1]);
  for (int i = 0; i < 4 && !quarter; ++i)
    if (lower.find(std::string(ordinal[i]) + " quarter") != std::string::npos) quarter = i + 1;
  // Months 1 to 3 give 1, 4 to 6 give 2: April is (4 + 2) / 3 = 2.
  int latest_quarter = (latest.m + 2) / 3;
  if (quarter) {
    // Without a year: the latest such quarter that has begun by the end of the data.
    int y = named_year ? named_year : (quarter <= latest_quarter ? latest.y : latest.y - 1);
    return quarter_period(y, quarter);
  }
  if (has_word(words, "quarter") || has_word(words, "quarterly")) return quarter_period(latest.y, latest_quarter);

  // The months are tried in calendar order, so with two of them named the earlier in the year
  // wins, wherever it stands in the question.
  for (int i = 0; i < 12; ++i) {
    bool named = has_word(words, kMonths[i]);
    // "may" is a month only next to a year ("May 2025"): "may I have a report" is not.
    if (i == 4 && named && !std::regex_search(lower, std::regex(R"(\bmay\s+(?:19|20)\d{2}\b)"))) named = false;
    if (named) {
      // With data up to March 2025, "february" means 2025 and "november" means 2024.
      int y = named_year ? named_year : (i + 1 <= latest.m ? latest.y : latest.y - 1);
      return month_period(y, i + 1);
    }
  }
  if (named_year) return year_period(named_year);
  if (has_word(words, "year") || has_word(words, "yearly") || has_word(words, "annual")) return year_period(latest.y);
  return month_period(latest.y, latest.m);
}

}  // namespace velmora::agent
