#include "agent/question_words.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace velmora::agent {

namespace {

// Words that mean the same thing as a column's words, so "sales by area" finds Revenue and
// Region. Each group is one concept.
const std::vector<Words>& synonym_groups() {
  static const std::vector<Words> groups = {
      {"revenue", "sale", "income", "turnover", "amount", "earning", "money", "gmv", "takings"},
      {"unit", "quantity", "qty", "volume", "piece", "item"},
      {"region", "area", "territory", "market", "zone"},
      {"product", "item", "sku", "article"},
      {"customer", "client", "buyer", "account"},
      {"channel", "outlet"},
      {"session", "visit", "traffic"},
      {"cost", "expense", "spend", "spending", "spent"},
      {"profit", "margin", "earning"},
      {"category", "segment", "type", "kind"},
      {"date", "day", "time", "when", "period"},
      {"defect", "defective", "faulty", "reject", "rejected"},
      {"kwh", "energy", "consumption"},
  };
  return groups;
}

}  // namespace

// Words of a column name that say little on their own.
bool generic_word(const std::string& w) {
  static const Words generic = {"id",  "no",    "number", "of",   "the",  "a",   "an",
                                "and", "total", "value",  "name", "code", "avg", "average"};
  return generic.count(w) > 0;
}

bool has(const Words& words, const std::string& w) { return words.count(w) > 0; }

bool has_any(const Words& words, std::initializer_list<const char*> list) {
  for (auto w : list)
    if (words.count(w)) return true;
  return false;
}

bool contains(const std::string& text, const char* phrase) { return text.find(phrase) != std::string::npos; }

std::string lower_case(const std::string& text) {
  std::string out;
  for (unsigned char c : text) out.push_back(static_cast<char>(std::tolower(c)));
  return out;
}

// The phrase as whole words of the text: "north" is in "in the north," but not in "northern".
bool contains_words(const std::string& text, const std::string& phrase) {
  auto word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  for (auto at = text.find(phrase); at != std::string::npos; at = text.find(phrase, at + 1)) {
    bool starts = at == 0 || !word_char(text[at - 1]);
    std::size_t end = at + phrase.size();
    bool ends = end >= text.size() || !word_char(text[end]);
    if (starts && ends) return true;
  }
  return false;
}

bool synonyms(const std::string& a, const std::string& b) {
  for (const auto& g : synonym_groups())
    if (g.count(a) && g.count(b)) return true;
  return false;
}

// How well a column's name matches the question: 0 none, 1 through a synonym, 2 + words for its
// own words.
int column_score(const std::string& column, const Words& question) {
  auto words = words_of(column);
  std::vector<std::string> own;
  for (auto& w : words) own.push_back(stem(w));
  int direct = 0, meaningful = 0;
  for (auto& w : own) {
    if (generic_word(w)) continue;
    ++meaningful;
    if (has(question, w)) ++direct;
  }
  if (meaningful == 0) {
    // A column called just "Total" or "Name" matches only when named outright.
    for (auto& w : own)
      if (has(question, w)) ++direct;
    return direct == static_cast<int>(own.size()) && direct > 0 ? 2 + direct : 0;
  }
  if (direct == meaningful) return 2 + direct;
  if (direct > 0) return 1 + direct;
  // A refund, discount, fee or cost amount is not what "revenue" or "money" means.
  static const Words apart = {"refund", "return", "returned", "discount", "tax", "fee", "shipping", "commission", "chargeback"};
  for (auto& w : own)
    for (auto& q : question)
      if (!generic_word(w) && synonyms(w, q) &&
          !(synonyms(q, "revenue") &&
            std::any_of(own.begin(), own.end(), [](const std::string& o) { return apart.count(o) > 0; })))
        return 1;
  return 0;
}

bool id_like(const Column& c, std::int64_t rows) {
  for (auto& w : words_of(c.name))
    if (w == "id" || w == "code" || w == "key" || w == "number" || w == "no") return true;
  return rows > 20 && c.distinct == c.filled && c.filled == rows && c.kind != ColumnKind::number;
}

int number_word(const std::string& w) {
  static const std::array<const char*, 11> names = {"zero", "one",   "two",   "three", "four", "five",
                                                    "six",  "seven", "eight", "nine",  "ten"};
  for (std::size_t i = 0; i < names.size(); ++i)
    if (w == names[i]) return static_cast<int>(i);
  if (!w.empty() && std::all_of(w.begin(), w.end(), [](unsigned char c) { return std::isdigit(c); }) && w.size() <= 3)
    return std::stoi(w);
  return -1;
}

Match best_column(const Profile& p, const Words& q, ColumnKind kind) {
  Match best;
  for (const auto& c : p.columns) {
    if (c.kind != kind) continue;
    // A text column with a different value in every row (an order number) groups nothing.
    if (kind == ColumnKind::text && p.rows > 20 && c.distinct == c.filled && c.filled == p.rows) continue;
    int s = column_score(c.name, q);
    // "per day" names no Handle Time column: a day is a time only as a date is.
    if (s == 1 && kind == ColumnKind::number) {
      Words undated;
      for (const auto& w : q)
        if (!synonyms(w, "date")) undated.insert(w);
      s = column_score(c.name, undated);
    }
    if (s > best.score) best = {c.name, s};
  }
  return best;
}

std::string default_measure(const Profile& p) {
  for (const char* idea : {"revenue", "unit", "profit", "cost"})
    for (const auto& c : p.columns)
      if (c.kind == ColumnKind::number && column_score(c.name, Words{idea}) > 0 && !id_like(c, p.rows)) return c.name;
  for (const auto& c : p.columns)
    if (c.kind == ColumnKind::number && !id_like(c, p.rows)) return c.name;
  return {};
}

std::string phrase(const std::string& column) {
  bool all_upper = std::none_of(column.begin(), column.end(), [](unsigned char c) { return std::islower(c); });
  if (all_upper && column.size() <= 4) return column;
  // A unit written with its own capitals ("kWh", "CO2 Tonnes" aside) keeps them.
  if (column.size() <= 4 && std::islower(static_cast<unsigned char>(column[0])) &&
      std::any_of(column.begin(), column.end(), [](unsigned char c) { return std::isupper(c); }))
    return column;
  auto words = words_of(column);
  std::string out;
  for (auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out.empty() ? column : out;
}

std::string number_column_named(const Profile& p, const std::string& word) {
  for (const auto& c : p.columns)
    if (c.kind == ColumnKind::number && column_score(c.name, Words{stem(word)}) >= 2) return c.name;
  return {};
}

bool whole_column_named(const Profile& p, const std::string& stemmed) {
  return std::any_of(p.columns.begin(), p.columns.end(), [&](const Column& c) {
    const auto own = words_of(c.name);
    return c.kind == ColumnKind::number && own.size() == 1 && stem(own[0]) == stemmed;
  });
}

std::string first_date(const Profile& p) {
  for (const auto& c : p.columns)
    if (c.kind == ColumnKind::date) return c.name;
  return {};
}

std::vector<std::string> words_of(const std::string& text) {
  std::vector<std::string> out;
  std::string cur;
  auto flush = [&] {
    if (!cur.empty()) out.push_back(cur);
    cur.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (std::isalnum(c)) {
      // Camel case splits where a capital follows a small letter as written ("unitPrice"); an
      // all-capitals word ("YTD", "SKU") stays one word.
      // A capital that ends the word stays in it: "YoY", "QoQ".
      // A single small letter before a capital is part of the word: "kWh", "eBay".
      if (std::isupper(c) && cur.size() > 1 && std::islower(static_cast<unsigned char>(text[i - 1])) && i + 1 < text.size() &&
          std::isalnum(static_cast<unsigned char>(text[i + 1])))
        flush();
      cur.push_back(static_cast<char>(std::tolower(c)));
    } else if (c == '\'' && !cur.empty()) {
      // "what's", "company's": the suffix is dropped with the apostrophe.
      flush();
      while (i + 1 < text.size() && std::isalpha(static_cast<unsigned char>(text[i + 1]))) ++i;
    } else {
      flush();
    }
  }
  flush();
  return out;
}

std::string stem(const std::string& w) {
  if (w.size() > 4 && w.ends_with("ies")) return w.substr(0, w.size() - 3) + "y";
  // "classes", "boxes", "branches", "statuses" lose "es"; "expenses", "warehouses", "cases" only "s".
  auto vowel = [](char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; };
  if (w.size() > 4 && (w.ends_with("sses") || w.ends_with("xes") || w.ends_with("ches") || w.ends_with("shes") ||
                       (w.ends_with("uses") && !vowel(w[w.size() - 5]))))
    return w.substr(0, w.size() - 2);
  // "status", "bonus" keep their s; "skus" does not.
  if (w.size() > 3 && w.ends_with('s') && !w.ends_with("ss") && (!w.ends_with("us") || w.size() == 4) && !w.ends_with("is"))
    return w.substr(0, w.size() - 1);
  return w;
}

}  // namespace velmora::agent
