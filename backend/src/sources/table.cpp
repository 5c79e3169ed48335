/*
 * Turns the files of a request into header-and-rows tables. Each file goes through base64
 * decoding, a check that it is CSV, and the delimited-text parser; one that fails a step, or has
 * no data row, ends up in the list of names instead of raising an error. Rows keep the length they
 * had in the file, and row_record evens them out against the headers when a row is turned into
 * JSON.
 */
#include "sources/table.hpp"

#include <algorithm>
#include <cctype>

namespace velmora::sources {

namespace {

int base64_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Either the name or the media type is enough, so "data.txt" sent as text/csv is read.
bool is_csv(const std::string& name, const std::string& mime) {
  std::string lower;
  for (unsigned char c : name) lower.push_back(static_cast<char>(std::tolower(c)));
  return lower.ends_with(".csv") || lower.ends_with(".tsv") || mime == "text/csv" || mime == "text/tab-separated-values";
}

char pick_delimiter(const std::string& text) {
  std::string first = text.substr(0, text.find('\n'));
  char best = ',';
  long most = -1;
  for (char d : {',', ';', '\t'}) {
    // Only a higher count replaces the choice, so the comma wins ties and is used when the line
    // holds none of the three.
    long n = std::count(first.begin(), first.end(), d);
    if (n > most) most = n, best = d;
  }
  return best;
}

}  // namespace

std::optional<std::string> decode_base64(const std::string& text) {
  std::string out;
  out.reserve(text.size() * 3 / 4);
  unsigned buffer = 0;
  int bits = 0;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '=') break;
    int v = base64_value(c);
    if (v < 0) return std::nullopt;
    // Bits already written out are left to shift off the top, since only the low ones are read
    // again. "TWE=" holds 12 bits after two characters and gives 77 (M), then 10 bits after the
    // third and gives 97 (a); the 2 left over are dropped.
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  // Once padding starts, only more padding may follow.
  for (; i < text.size(); ++i)
    if (text[i] != '=') return std::nullopt;
  return out;
}

std::vector<std::vector<std::string>> parse_delimited(const std::string& input) {
  std::string text = input;
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);  // byte order mark of spreadsheet exports
  char d = pick_delimiter(text);
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false, any = false;
  auto end_field = [&] {
    row.push_back(std::move(field));
    field.clear();
  };
  auto end_row = [&] {
    end_field();
    // An empty line leaves one empty field and is skipped, while a line of delimiters alone is
    // kept as a row of empty cells.
    if (!(row.size() == 1 && row[0].empty())) rows.push_back(std::move(row));
    row.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    any = true;
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') field.push_back('"'), ++i;
      else if (c == '"') quoted = false;
      else field.push_back(c);
    } else if (c == '"' && field.empty()) {
      // A quote opens a quoted field only at its very start, so 5"x3 keeps its quote as text.
      quoted = true;
    } else if (c == d) {
      end_field();
    } else if (c == '\n' || c == '\r') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      end_row();
      any = false;
    } else {
      field.push_back(c);
    }
  }
  // Stores a last line that has no line break. After a final break nothing is pending, so no extra
  // row appears.
  if (any || !field.empty() || !row.empty()) end_row();
  return rows;
}

Attachments read_attachments(const nlohmann::json& files) {
  Attachments out;
  if (!files.is_array()) return out;
  for (const auto& f : files) {
    if (!f.is_object()) continue;
    std::string name = f.value("name", ""), mime = f.value("mimeType", "");
    std::optional<std::string> bytes;
    if (f.contains("base64") && f["base64"].is_string()) bytes = decode_base64(f["base64"].get<std::string>());
    auto table = bytes && is_csv(name, mime) ? parse_delimited(*bytes) : std::vector<std::vector<std::string>>{};
    // A header alone is not a table: at least one row must follow it. Text that could not be
    // decoded, or is not CSV, arrives here with no rows.
    if (table.size() < 2) {
      out.other_files.push_back(name.empty() ? "a file without a name" : name);
      continue;
    }
    Table t{name, std::move(table[0]), {}};
    t.rows.assign(std::make_move_iterator(table.begin() + 1), std::make_move_iterator(table.end()));
    out.tables.push_back(std::move(t));
  }
  return out;
}

// The row index must be in range. A short row is filled up with empty text and cells beyond the
// last header are left out. Columns with equal headers share one key, and the later cell is the
// one kept.
nlohmann::ordered_json row_record(const Table& table, std::size_t r) {
  nlohmann::ordered_json record;
  for (std::size_t c = 0; c < table.headers.size(); ++c) {
    std::string header = table.headers[c].empty() ? "Column " + std::to_string(c + 1) : table.headers[c];
    record[header] = c < table.rows[r].size() ? table.rows[r][c] : std::string();
  }
  return record;
}

}  // namespace velmora::sources
