/*
 * Reads a cell's text as a number or a date, or as neither when the whole cell does not fit. Both
 * parsers trim first. The number side may rewrite a decimal comma as a point, then drops the
 * characters that carry no value and checks what is left against a strict digit pattern. The date
 * side matches three layouts whose groups are numbered alike, so one function turns them all into
 * epoch milliseconds. Nothing here keeps state between calls except the date patterns, which are
 * built once.
 */
#include "sources/cells.hpp"

#include <cmath>
#include <regex>
#include <string>

namespace velmora::sources {

namespace {

// Length of the UTF-8 white space character at `i`, 0 when there is none: the characters
// JavaScript's trim treats as space.
std::size_t space_at(std::string_view s, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == 0x20 || (c >= 0x09 && c <= 0x0d)) return 1;
  // Bytes past the end read as 0, so a space cut off by the end of the text matches no pattern
  // below and nothing outside the view is touched.
  auto byte = [&](std::size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
  if (c == 0xc2 && byte(1) == 0xa0) return 2;
  if (c == 0xe1 && byte(1) == 0x9a && byte(2) == 0x80) return 3;
  if (c == 0xe2 && byte(1) == 0x80 &&
      ((byte(2) >= 0x80 && byte(2) <= 0x8a) || byte(2) == 0xa8 || byte(2) == 0xa9 || byte(2) == 0xaf))
    return 3;
  if (c == 0xe2 && byte(1) == 0x81 && byte(2) == 0x9f) return 3;
  if (c == 0xe3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;
  if (c == 0xef && byte(1) == 0xbb && byte(2) == 0xbf) return 3;
  return 0;
}

// Length of a character that carries no value in a number cell, 0 for any other.
std::size_t noise_at(std::string_view s, std::size_t i) {
  char c = s[i];
  if (c == '(' || c == ')' || c == ',' || c == '$' || c == '%') return 1;
  if (s.substr(i, 3) == "\xE2\x82\xAC") return 3;                              // €
  if (s.substr(i, 2) == "\xC2\xA3" || s.substr(i, 2) == "\xC2\xA5") return 2;  // £ ¥
  return space_at(s, i);
}

// "980,00", "1.200,50", "12,5%": the comma is the decimal mark when one or two digits follow it
// and nothing but noise after them, or when it comes after the last point. Returns the text
// with the points dropped and that comma made a point, or empty when the rule does not apply.
std::string decimal_comma(std::string_view s) {
  auto comma = s.rfind(',');
  // A second comma means the commas group digits, as in "1,234,567", so the text is left to
  // read_number, which drops them.
  if (comma == std::string_view::npos || s.find(',') != comma) return {};
  auto dot = s.rfind('.');
  std::size_t digits = 0, i = comma + 1;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++digits, ++i;
  if (digits == 0 || comma == 0 || s[comma - 1] < '0' || s[comma - 1] > '9') return {};
  // A point after the comma is not noise, so "1,200.50" leaves here empty and its comma is later
  // dropped as grouping.
  for (std::size_t k = i; k < s.size();) {
    std::size_t n = noise_at(s, k);
    if (n == 0 || s[k] == ',') return {};
    k += n;
  }
  // A point before the comma marks the points as grouping, so three decimals are allowed:
  // "1.200,500" gives "1200.500". Without a point, "1,200" has three digits after the comma and
  // stays one thousand two hundred.
  bool after_points = dot != std::string_view::npos && dot < comma;
  if (!after_points && digits > 2) return {};
  std::string out;
  for (std::size_t k = 0; k < s.size(); ++k) {
    if (s[k] == '.') continue;
    out.push_back(k == comma ? '.' : s[k]);
  }
  return out;
}

// Noise is dropped wherever it stands, then the rest must be a minus at most, digits, and a point
// with digits on its right. "$1,250.00" becomes "1250.00", while "12-5" and "7." give nothing.
std::optional<double> read_number(std::string_view t) {
  std::string rest;
  for (std::size_t i = 0; i < t.size();) {
    std::size_t n = noise_at(t, i);
    if (n) {
      i += n;
      continue;
    }
    rest.push_back(t[i++]);
  }
  // Optional minus, digits, optionally a point and digits.
  std::size_t i = rest.starts_with('-') ? 1 : 0, start = i;
  while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i;
  if (i == start) return std::nullopt;
  if (i < rest.size()) {
    if (rest[i] != '.') return std::nullopt;
    std::size_t frac = ++i;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i;
    if (i == frac || i != rest.size()) return std::nullopt;
  }
  double value = std::strtod(rest.c_str(), nullptr);
  // A digit string too long for a double comes back from strtod as infinity and is refused here.
  if (!std::isfinite(value)) return std::nullopt;
  // The parentheses are already gone from the digits, so the test looks at the text as given,
  // which must be trimmed. "(300)" gives -300, and "(-300)" stays -300 because the sign is set
  // rather than flipped.
  if (t.size() >= 2 && t.front() == '(' && t.back() == ')') value = -std::fabs(value);
  return value;
}

int days_in_month(int year, int month) {
  if (month == 2) return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0 ? 29 : 28;
  return month == 4 || month == 6 || month == 9 || month == 11 ? 30 : 31;
}

// Days since 1970-01-01. The year is taken to start in March, which puts the leap day at its end,
// and years are grouped in eras of 400, each 146097 days long. For 1970-01-01 the year becomes
// 1969, era 4 and day 135080 of it: 584388 + 135080 - 719468 = 0.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

int full_year(const std::string& digits) {
  int year = std::stoi(digits);
  // The number of digits decides, not the value. Of the two-digit years, "29" is 2029 and "30" is
  // 1930.
  if (digits.size() > 2) return year;
  return year < 30 ? 2000 + year : 1900 + year;
}

// Takes the full name, its first three letters or "sept", in either case. The date pattern lets
// other words of three to nine letters through, so the 0 returned for them is what rejects the
// cell.
int month_number(std::string name) {
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const char* const names[] = {"january", "february", "march",     "april",   "may",      "june",
                                      "july",    "august",   "september", "october", "november", "december"};
  for (int m = 0; m < 12; ++m) {
    std::string full = names[m];
    if (name == full || name == full.substr(0, 3)) return m + 1;
  }
  return name == "sept" ? 9 : 0;
}

// The time of day after a date, in groups: hours, minutes, seconds, fraction, am/pm, zone.
#define VELMORA_TIME \
  R"((?:(?:T|\s+)(\d{1,2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?\s*(am|pm)?\s*(z|utc|gmt|[+-]\d{2}(?::?\d{2})?)?)?)"

// The first of the six time groups is m[t]. A group that took no part in the match reads as empty,
// so a date alone means midnight UTC. The patterns check only the number of digits, so the ranges
// are checked here, leap years included.
std::optional<std::int64_t> to_epoch(int year, int month, int day, const std::smatch& m, std::size_t t) {
  if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
  auto group = [&](std::size_t k) { return m[t + k].matched ? m[t + k].str() : std::string(); };
  int hours = group(0).empty() ? 0 : std::stoi(group(0));
  int minutes = group(1).empty() ? 0 : std::stoi(group(1));
  int seconds = group(2).empty() ? 0 : std::stoi(group(2));
  std::string meridiem = group(4), zone = group(5);
  if (!meridiem.empty()) {
    if (hours < 1 || hours > 12) return std::nullopt;
    // The remainder maps 12 to 0 before the afternoon is added: 12 am is 0, 12 pm is 12 and 3 pm
    // is 15.
    hours = hours % 12 + (std::tolower(static_cast<unsigned char>(meridiem[0])) == 'p' ? 12 : 0);
  }
  if (hours > 23 || minutes > 59 || seconds > 59) return std::nullopt;
  std::int64_t millis = 0;
  // The digits are a decimal fraction, not a count: "5" is 500 ms. Anything finer than a
  // millisecond is cut off.
  if (std::string f = group(3); !f.empty()) millis = static_cast<std::int64_t>(std::floor(std::stod("0." + f) * 1000));
  std::int64_t offset = 0;
  if (!zone.empty() && (zone[0] == '+' || zone[0] == '-')) {
    std::string digits;
    for (char c : zone.substr(1))
      if (c != ':') digits.push_back(c);
    int zh = std::stoi(digits.substr(0, 2)), zm = digits.size() > 2 ? std::stoi(digits.substr(2)) : 0;
    if (zh > 23 || zm > 59) return std::nullopt;
    // Minutes ahead of UTC, subtracted below: "+05:30" gives 330, so 10:00 there is 04:30 UTC.
    offset = (zone[0] == '-' ? -1 : 1) * (zh * 60 + zm);
  }
  std::int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  return ((days * 24 + hours) * 60 + minutes - offset) * 60000 + seconds * 1000 + millis;
}

bool plain_number(std::string_view t) {
  std::size_t i = t.starts_with('-') ? 1 : 0, start = i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  if (i == start) return false;
  if (i == t.size()) return true;
  if (t[i] != '.') return false;
  std::size_t frac = ++i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
  return i > frac && i == t.size();
}

}  // namespace

// The result is a view into the caller's text and is valid only as long as that text. A cell of
// nothing but white space gives an empty view.
std::string_view trim_cell(std::string_view s) {
  std::size_t from = 0, to = s.size();
  while (from < to) {
    std::size_t n = space_at(s, from);
    if (!n) break;
    from += n;
  }
  // White space at the end: step back over ASCII, or a multi-byte space that ends there.
  while (to > from) {
    if (space_at(s, to - 1) == 1) {
      --to;
      continue;
    }
    bool cut = false;
    // A multi-byte space can only be recognised from its first byte, so both possible lengths are
    // tried, never reaching back before the trimmed start.
    for (std::size_t n : {2u, 3u})
      if (to >= from + n && space_at(s, to - n) == n) {
        to -= n;
        cut = true;
        break;
      }
    if (!cut) break;
  }
  return s.substr(from, to - from);
}

std::optional<double> parse_number_cell(std::string_view text) {
  std::string_view t = trim_cell(text);
  if (t.empty()) return std::nullopt;
  if (std::string d = decimal_comma(t); !d.empty()) return read_number(d);
  return read_number(t);
}

std::optional<std::int64_t> parse_date_cell(std::string_view text) {
  // A copy, because the match results point into the string they were made from and to_epoch reads
  // them later.
  std::string t(trim_cell(text));
  // A quick way out before the patterns: a date needs a dash or a slash, and a number such as
  // "-12.5" has a dash without being one.
  if (t.empty() || (t.find('-') == std::string::npos && t.find('/') == std::string::npos) || plain_number(t)) return std::nullopt;
  // The repeated separator must equal the first, so "2025-03/09" fails. Day and time are optional
  // together: "2025-03" is the first of March.
  static const std::regex ymd(R"(^(\d{4})([-/])(\d{1,2})(?:\2(\d{1,2}))" VELMORA_TIME ")?$", std::regex::icase);
  static const std::regex dmy(R"(^(\d{1,2})([-/])(\d{1,2})\2(\d{4}|\d{2}))" VELMORA_TIME "$", std::regex::icase);
  static const std::regex named(R"(^(\d{1,2})([-/])([a-z]{3,9})\.?\2(\d{4}|\d{2}))" VELMORA_TIME "$", std::regex::icase);
  std::smatch m;
  if (std::regex_match(t, m, ymd)) return to_epoch(std::stoi(m[1]), std::stoi(m[3]), m[4].matched ? std::stoi(m[4]) : 1, m, 5);
  if (std::regex_match(t, m, dmy)) {
    int a = std::stoi(m[1]), b = std::stoi(m[3]);
    // "03/09/2025" is 9 March, and "25/12/2025" is 25 December. With both parts above 12 the month
    // check in to_epoch refuses it.
    return a <= 12 ? to_epoch(full_year(m[4]), a, b, m, 5) : to_epoch(full_year(m[4]), b, a, m, 5);
  }
  if (std::regex_match(t, m, named)) {
    int month = month_number(m[3]);
    if (!month) return std::nullopt;
    return to_epoch(full_year(m[4]), month, std::stoi(m[1]), m, 5);
  }
  return std::nullopt;
}

std::string utc_day(std::int64_t ms) {
  // Rounds down for times before 1970 too, where plain division would round towards zero: -1 ms
  // falls on day -1, 1969-12-31. From here on the steps of days_from_civil are undone.
  std::int64_t z = (ms >= 0 ? ms : ms - 86399999) / 86400000 + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned mo = mp < 10 ? mp + 3 : mp - 9;
  // January and February close a year counted from March, so they belong to the next calendar
  // year.
  std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400 + (mo <= 2);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", static_cast<long long>(y), mo, d);
  return buf;
}

}  // namespace velmora::sources
