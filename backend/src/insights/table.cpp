/*
 * Reads flat JSON objects by hand and spreads their members over per-column arrays of kinds and
 * values. add_row walks one object with read_string and skip_nested, finds or makes the column for
 * a key and lets put decide the kind of the cell; typed rows go through begin_row and the put_
 * methods instead. Both ways first append an empty cell to each column, so a put overwrites the
 * last cell and needs a row to have begun. The date helpers turn calendar dates into day numbers
 * and back, and for_each_string_member uses the same scanner without a table.
 */
#include "insights/table.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include "sources/cells.hpp"

namespace velmora::insights {

namespace {

// Does not check the length of s itself: parse_day makes sure of ten characters before it calls
// this.
bool digits(std::string_view s, std::size_t from, std::size_t n, int& out) {
  out = 0;
  for (std::size_t i = from; i < from + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

void skip_space(std::string_view s, std::size_t& i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
}

// Picks the byte count by the size of the code point: 0xE9 becomes the two bytes C3 A9, and 0x20AC
// the three bytes E2 82 AC.
void append_utf8(std::string& out, unsigned cp) {
  if (cp < 0x80) out.push_back(static_cast<char>(cp));
  else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool hex4(std::string_view s, std::size_t i, unsigned& cp) {
  if (i + 4 > s.size()) return false;
  cp = 0;
  for (std::size_t k = i; k < i + 4; ++k) {
    char c = s[k];
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (v < 0) return false;
    cp = cp * 16 + static_cast<unsigned>(v);
  }
  return true;
}

/// Reads a JSON string starting at the opening quote. Plain strings come back as a view into
/// the input; strings with escapes are decoded into `scratch`.
bool read_string(std::string_view s, std::size_t& i, std::string& scratch, std::string_view& out) {
  // On success i ends just past the closing quote, which is where the callers go on reading. Input
  // that ends before that quote gives false.
  std::size_t start = ++i;
  while (i < s.size() && s[i] != '"' && s[i] != '\\') ++i;
  if (i >= s.size()) return false;
  if (s[i] == '"') {
    out = s.substr(start, i - start);
    ++i;
    return true;
  }
  // From here the result lives in scratch, so the view in out holds only until the caller uses the
  // same scratch again.
  scratch.assign(s.substr(start, i - start));
  while (i < s.size() && s[i] != '"') {
    if (s[i] != '\\') {
      // Plain runs between escapes are copied whole.
      std::size_t run = i;
      while (run < s.size() && s[run] != '"' && s[run] != '\\') ++run;
      scratch.append(s.data() + i, run - i);
      i = run;
      continue;
    }
    if (++i >= s.size()) return false;
    char e = s[i++];
    switch (e) {
      case 'n':
        scratch.push_back('\n');
        break;
      case 't':
        scratch.push_back('\t');
        break;
      case 'r':
        scratch.push_back('\r');
        break;
      case 'b':
        scratch.push_back('\b');
        break;
      case 'f':
        scratch.push_back('\f');
        break;
      case 'u': {
        unsigned cp = 0;
        if (!hex4(s, i, cp)) return false;
        i += 4;
        if (cp >= 0xD800 && cp < 0xDC00 && i + 6 <= s.size() && s[i] == '\\' && s[i + 1] == 'u') {
          unsigned low = 0;
          if (hex4(s, i + 2, low) && low >= 0xDC00 && low < 0xE000) {
            // Joins a surrogate pair: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            // The second escape is used up only when it really is a low half.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 6;
          }
        }
        append_utf8(scratch, cp);
        break;
      }
      default:
        // A quote, backslash or slash after the backslash stands for itself.
        scratch.push_back(e);
    }
  }
  if (i >= s.size()) return false;
  ++i;
  out = scratch;
  return true;
}

/// Skips an object or array value (nested data is not a cell).
bool skip_nested(std::string_view s, std::size_t& i) {
  // Starts on the opening bracket, so depth becomes 1 at once and returns to 0 at the bracket that
  // closes the value.
  int depth = 0;
  std::string scratch;
  std::string_view ignored;
  while (i < s.size()) {
    char c = s[i];
    if (c == '"') {
      // Strings are read as a whole, so that a bracket inside one does not change the depth.
      if (!read_string(s, i, scratch, ignored)) return false;
      continue;
    }
    if (c == '{' || c == '[') ++depth;
    if (c == '}' || c == ']') {
      if (--depth == 0) {
        ++i;
        return true;
      }
    }
    ++i;
  }
  return false;
}

}  // namespace

// Counts years from March, which puts the leap day at the end of the year, and groups them in eras
// of 400 years or 146097 days. For 1970-01-01 the year becomes 1969: era 4, year 369 of the era,
// day 306 of the year, 584388 + 135080 - 719468 = 0.
std::int32_t days_from_civil(int y, int m, int d) {
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * static_cast<unsigned>(m + (m > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(d) - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int32_t>(doe) - 719468;
}

// Undoes days_from_civil by the same March years. Day 19782 falls in era 5 at day 8765, which is
// year 23 and day 365 of that year, so mp is 11 and the date 2024-02-29; January and February add
// the year back.
void civil(std::int32_t z, int& year, int& month, int& dom) {
  z += 719468;
  const int era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  dom = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe) + era * 400 + (month <= 2);
}

// The length test comes first because the separators are read by position. Both separators must be
// the same, and day is left unset when the text is refused.
bool parse_day(std::string_view s, std::int32_t& day) {
  if (s.size() < 10 || (s[4] != '-' && s[4] != '/') || s[7] != s[4]) return false;
  if (s.size() > 10 && s[10] != 'T' && s[10] != ' ') return false;
  int y, m, d;
  if (!digits(s, 0, 4, y) || !digits(s, 5, 2, m) || !digits(s, 8, 2, d)) return false;
  // February is listed with 29 days; the leap test below then refuses 2025-02-29 and lets
  // 2024-02-29 through.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1 || d > kDays[m - 1]) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (m == 2 && d == 29 && !leap) return false;
  day = days_from_civil(y, m, d);
  return true;
}

std::string day_text(std::int32_t day) {
  int y, m, d;
  civil(day, y, m, d);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
  return buf;
}

// Text that breaks off after the opening brace still returns true, and the members before the
// break have been reported by then.
bool for_each_string_member(std::string_view s, const std::function<void(std::string_view, std::string_view)>& on_member) {
  std::size_t i = 0;
  skip_space(s, i);
  if (i >= s.size() || s[i] != '{') return false;
  ++i;
  // Key and value need separate buffers because both views are handed over together. They are
  // overwritten by later members, so on_member must copy what it wants to keep.
  std::string key_scratch, value_scratch;
  while (true) {
    skip_space(s, i);
    std::string_view key, value;
    if (i >= s.size() || s[i] != '"' || !read_string(s, i, key_scratch, key)) return true;
    skip_space(s, i);
    if (i >= s.size() || s[i] != ':') return true;
    ++i;
    skip_space(s, i);
    if (i >= s.size()) return true;
    if (s[i] == '"') {
      if (!read_string(s, i, value_scratch, value)) return true;
      on_member(key, value);
    } else if (s[i] == '{' || s[i] == '[') {
      if (!skip_nested(s, i)) return true;
    } else {
      while (i < s.size() && s[i] != ',' && s[i] != '}') ++i;
    }
    skip_space(s, i);
    if (i < s.size() && s[i] == ',') ++i;
  }
}

// The reference points into columns_ and can be left dangling when another column is added, so
// callers use it at once.
Column& Table::column(std::string_view name) {
  for (auto& c : columns_)
    if (c.name == name) return c;
  Column c;
  c.name = std::string(name);
  // A column first met part-way down the table is empty in the rows before.
  c.kind.assign(rows_, Cell::empty);
  c.value.assign(rows_, 0.0);
  columns_.push_back(std::move(c));
  return columns_.back();
}

// Tries the strict readings before the loose ones: ISO day, plain number, then the number and date
// parsers of sources, and last a text code. A plain number is still noticed in a wordy column, and
// from then on the loose rules apply there again.
void Table::put(Column& c, std::string_view text, bool quoted) {
  std::string_view t = sources::trim_cell(text);
  Cell kind = Cell::empty;
  double v = 0;
  std::int32_t day = 0;
  // A column of plain words has shown what it is: its new words skip the number and date rules.
  bool wordy = c.text_cells >= 64 && c.numbers == 0 && c.days == 0;
  std::optional<double> number;
  std::optional<std::int64_t> ms;
  if (t.empty()) {
  } else if (quoted && parse_day(t, day)) {
    kind = Cell::day, v = day;
  } else if (auto r = std::from_chars(t.data(), t.data() + t.size(), v);
             r.ec == std::errc() && r.ptr == t.data() + t.size() && std::isfinite(v)) {
    // The whole cell must be used up, so "12 pcs" does not pass here as 12, and "inf" or "nan" is
    // refused.
    kind = Cell::number;
  } else if (auto known = c.codes.find(std::string(t));
             known == c.codes.end() && !wordy && (number = sources::parse_number_cell(t))) {
    kind = Cell::number, v = *number;
  } else if (known == c.codes.end() && !wordy && quoted && (ms = sources::parse_date_cell(t))) {
    // The UTC day of the moment, as the analyst reads it.
    kind = Cell::day, v = static_cast<double>((*ms >= 0 ? *ms : *ms - 86399999) / 86400000);
  } else {
    // A text that already has a code keeps it, even if the loose parsers could read it as
    // something else.
    kind = Cell::text;
    if (known != c.codes.end()) v = known->second;
    else if (c.codes.size() < kMaxCodes) {
      auto code = static_cast<std::int32_t>(c.texts.size());
      c.codes.emplace(std::string(t), code);
      c.texts.emplace_back(t);
      v = code;
    } else {
      // With 200 texts coded, the next new one still counts as a text cell but gets -1, which is
      // no index into texts.
      c.overflow = true;
      v = -1;
    }
  }
  if (kind == Cell::day) ++c.days;
  else if (kind == Cell::number) ++c.numbers;
  else if (kind == Cell::text) ++c.text_cells;
  c.kind.back() = kind;
  c.value.back() = v;
}

std::size_t Table::add_column(std::string name) {
  column(name);
  return columns_.size() - 1;
}

// Keeps kind and value of every column as long as the row count, so cells that are not put stay
// empty.
void Table::begin_row() {
  ++rows_;
  for (auto& c : columns_) c.kind.push_back(Cell::empty), c.value.push_back(0.0);
}

void Table::put_number(std::size_t column, double value) {
  Column& c = columns_[column];
  ++c.numbers;
  c.kind.back() = Cell::number, c.value.back() = value;
}

void Table::put_day(std::size_t column, std::int32_t day) {
  Column& c = columns_[column];
  ++c.days;
  c.kind.back() = Cell::day, c.value.back() = day;
}

// Unlike put, it does not look for numbers or dates: "2024" stays a text. A blank cell is left as
// begin_row made it.
void Table::put_text(std::size_t column, std::string_view text) {
  Column& c = columns_[column];
  std::string_view t = sources::trim_cell(text);
  if (t.empty()) return;
  double v = -1;
  thread_local std::string key;  // looked up without a new string per cell
  key.assign(t);
  if (auto known = c.codes.find(key); known != c.codes.end()) v = known->second;
  else if (c.codes.size() < kMaxCodes) {
    auto code = static_cast<std::int32_t>(c.texts.size());
    c.codes.emplace(std::string(t), code);
    c.texts.emplace_back(t);
    v = code;
  } else {
    c.overflow = true;
  }
  ++c.text_cells;
  c.kind.back() = Cell::text, c.value.back() = v;
}

bool Table::add_row(std::string_view s) {
  std::size_t i = 0;
  skip_space(s, i);
  if (i >= s.size() || s[i] != '{') return false;
  ++i;
  // The row counts from here on. If the text breaks off later, the cells read so far stay and the
  // result is still true.
  ++rows_;
  for (auto& c : columns_) c.kind.push_back(Cell::empty), c.value.push_back(0.0);
  std::string key_scratch, value_scratch;
  while (true) {
    skip_space(s, i);
    if (i < s.size() && s[i] == '}') return true;
    std::string_view key, value;
    if (i >= s.size() || s[i] != '"' || !read_string(s, i, key_scratch, key)) return true;
    skip_space(s, i);
    if (i >= s.size() || s[i] != ':') return true;
    ++i;
    skip_space(s, i);
    if (i >= s.size()) return true;
    // A dropped member is still read to its end, since the scan must reach the next key.
    bool keep = !key.empty() && key[0] != '_';
    char c = s[i];
    if (c == '"') {
      if (!read_string(s, i, value_scratch, value)) return true;
      if (keep) put(column(key), value, true);
    } else if (c == '{' || c == '[') {
      if (!skip_nested(s, i)) return true;
    } else {
      // Takes the bare value up to a comma, brace or space. A null does not even create the
      // column, while true and false create it with an empty cell; passing quoted as false keeps
      // bare figures away from the date rules.
      std::size_t start = i;
      while (i < s.size() && s[i] != ',' && s[i] != '}' && s[i] != ' ') ++i;
      value = s.substr(start, i - start);
      // true, false and null are not figures; a bare number is.
      if (keep && value != "null") put(column(key), value == "true" || value == "false" ? std::string_view() : value, false);
    }
    skip_space(s, i);
    if (i < s.size() && s[i] == ',') ++i;
  }
}

}  // namespace velmora::insights
