#include "agent/question.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>

namespace velmora::agent {

namespace {

using Words = std::set<std::string>;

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
      {"cost", "expense", "spend", "spending"},
      {"profit", "margin", "earning"},
      {"category", "segment", "type", "kind"},
      {"date", "day", "time", "when", "period"},
  };
  return groups;
}

// Words of a column name that say little on their own.
bool generic_word(const std::string& w) {
  static const Words generic = {"id", "no", "number", "of", "the", "a", "an", "and", "total", "value", "name", "code"};
  return generic.count(w) > 0;
}

bool has(const Words& words, const std::string& w) { return words.count(w) > 0; }

bool has_any(const Words& words, std::initializer_list<const char*> list) {
  for (auto w : list)
    if (words.count(w)) return true;
  return false;
}

bool contains(const std::string& text, const char* phrase) { return text.find(phrase) != std::string::npos; }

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
  for (auto& w : own)
    for (auto& q : question)
      if (!generic_word(w) && synonyms(w, q)) return 1;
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

struct Match {
  std::string name;
  int score = 0;
};

Match best_column(const Profile& p, const Words& q, ColumnKind kind) {
  Match best;
  for (const auto& c : p.columns) {
    if (c.kind != kind) continue;
    // A text column with a different value in every row (an order number) groups nothing.
    if (kind == ColumnKind::text && p.rows > 20 && c.distinct == c.filled && c.filled == p.rows) continue;
    int s = column_score(c.name, q);
    if (s > best.score) best = {c.name, s};
  }
  return best;
}

}  // namespace

std::string default_measure(const Profile& p) {
  for (const char* idea : {"revenue", "unit", "profit", "cost"})
    for (const auto& c : p.columns)
      if (c.kind == ColumnKind::number && column_score(c.name, Words{idea}) > 0 && !id_like(c, p.rows)) return c.name;
  for (const auto& c : p.columns)
    if (c.kind == ColumnKind::number && !id_like(c, p.rows)) return c.name;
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
      if (std::isupper(c) && !cur.empty() && std::islower(static_cast<unsigned char>(cur.back()))) flush();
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
  if (w.size() > 4 && (w.ends_with("ses") || w.ends_with("xes") || w.ends_with("ches") || w.ends_with("shes")))
    return w.substr(0, w.size() - 2);
  if (w.size() > 3 && w.ends_with('s') && !w.ends_with("ss") && !w.ends_with("us") && !w.ends_with("is"))
    return w.substr(0, w.size() - 1);
  return w;
}

Question understand(const std::string& text, const std::vector<Source>& sources, const std::vector<Profile>& profiles) {
  Question q;
  std::string lower;
  for (unsigned char c : text) lower.push_back(static_cast<char>(std::tolower(c)));
  Words words;
  std::vector<std::string> ordered;
  for (auto& w : words_of(text)) {
    ordered.push_back(w);
    words.insert(w);
    words.insert(stem(w));
  }

  const bool about_business = has_any(words, {"company", "business", "workspace", "organisation", "organization"}) &&
                              (contains(lower, "what do") || contains(lower, "what does") || contains(lower, "about") ||
                               contains(lower, "who are") || contains(lower, "describe"));
  if (has_any(words, {"plan", "billing", "subscription", "credit", "quota"}) ||
      (has_any(words, {"token"}) && has_any(words, {"usage", "used", "left", "remaining", "limit"}))) {
    q.intent = Intent::account;
    return q;
  }
  if (has_any(words, {"invite", "email", "e-mail", "password", "delete", "remove", "send", "cancel"}) &&
      !has_any(words, {"revenue", "sale", "order", "unit"})) {
    q.intent = Intent::action;
    return q;
  }
  if (sources.empty()) {
    q.intent = about_business ? Intent::context : Intent::no_data;
    return q;
  }

  // Which source: its name said outright counts most, then how many of its columns the
  // question names.
  int best_score = -1;
  std::vector<int> scores;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    int score = 0;
    for (auto& w : words_of(sources[i].name)) {
      auto s = stem(w);
      if (!generic_word(s) && s != "data" && s != "file" && s != "sheet" && has(words, s)) score += 3;
    }
    for (const auto& c : profiles[i].columns) score += std::min(column_score(c.name, words), 2);
    scores.push_back(score);
    if (score > best_score) {
      best_score = score;
      q.source = i;
    }
  }
  for (std::size_t i = 0; i < sources.size(); ++i)
    if (i != q.source && scores[i] == best_score) q.also_fitting.push_back(i);
  const Profile& p = profiles[q.source];

  Match group = best_column(p, words, ColumnKind::text);
  Match measure = best_column(p, words, ColumnKind::number);
  Match date = best_column(p, words, ColumnKind::date);
  std::string any_date = date.name;
  if (any_date.empty())
    for (const auto& c : p.columns)
      if (c.kind == ColumnKind::date) {
        any_date = c.name;
        break;
      }

  // A value of another text column said outright narrows the rows: "top products in the North".
  std::size_t longest = 0;
  for (const auto& c : p.columns) {
    if (c.kind != ColumnKind::text || c.name == group.name) continue;
    for (const auto& v : c.values) {
      std::string lv;
      for (unsigned char ch : v) lv.push_back(static_cast<char>(std::tolower(ch)));
      if (lv.size() < 2 || lv.size() <= longest || !contains_words(lower, lv)) continue;
      q.filter_column = c.name;
      q.filter_value = v;
      longest = lv.size();
    }
  }

  // A month or year said outright narrows the rows to it, when there are dates to narrow by.
  Words name_words;
  for (auto& w : words_of(sources[q.source].name)) name_words.insert(w);
  if (!any_date.empty()) {
    static const std::array<const char*, 12> months = {"january", "february", "march",     "april",   "may",      "june",
                                                       "july",    "august",   "september", "october", "november", "december"};
    for (std::size_t i = 0; i < ordered.size(); ++i) {
      const std::string& w = ordered[i];
      if (has(name_words, w)) continue;  // "sales 2024" names a source, not a year
      bool year_follows =
          i + 1 < ordered.size() && ordered[i + 1].size() == 4 && std::isdigit(static_cast<unsigned char>(ordered[i + 1][0]));
      bool in_before = i > 0 && (ordered[i - 1] == "in" || ordered[i - 1] == "for" || ordered[i - 1] == "during" ||
                                 ordered[i - 1] == "of" || ordered[i - 1] == "since");
      for (std::size_t m = 0; m < months.size(); ++m) {
        std::string full = months[m], short_name = full.substr(0, 3);
        // "may" and short names are ordinary words too; they count only next to a year or after "in".
        bool plain = w == full && w != "may";
        bool guarded = (w == full || (w == short_name && w != "mar") || (w == "sept" && m == 8)) && (year_follows || in_before);
        if (plain || guarded) q.month = static_cast<int>(m) + 1;
      }
      if (w.size() == 4 && (w.starts_with("19") || w.starts_with("20")) &&
          std::all_of(w.begin(), w.end(), [](unsigned char c) { return std::isdigit(c); }))
        q.year = std::stoi(w);
    }
    if (contains(lower, "last month") || contains(lower, "this month") || contains(lower, "latest month") ||
        contains(lower, "past month") || contains(lower, "previous month"))
      q.latest_month = true;
    else if (contains(lower, "last year") || contains(lower, "this year") || contains(lower, "latest year")) q.latest_year = true;
    if (q.year || q.month || q.latest_month || q.latest_year) q.date = any_date;
  }

  if (has_any(words, {"average", "avg", "mean", "typical"})) q.agg = Agg::avg;
  q.ascending = has_any(words, {"lowest", "least", "worst", "bottom", "smallest", "fewest", "weakest"});
  for (std::size_t i = 0; i + 1 < ordered.size(); ++i)
    if (ordered[i] == "top" || ordered[i] == "bottom" || ordered[i] == "best" || ordered[i] == "worst") {
      int n = number_word(ordered[i + 1]);
      if (n > 0) q.limit = std::min(n, 50);
    }

  const bool grouped = has_any(words, {"by", "per", "each", "across", "breakdown", "split", "between"});
  const bool ranking = has_any(words, {"top", "best", "highest", "most", "largest", "biggest", "leading", "lowest", "least",
                                       "worst", "bottom", "smallest", "fewest", "rank", "ranking"});
  const bool counting = contains(lower, "how many") || has_any(words, {"count"}) || contains(lower, "number of");
  const bool summary = has_any(words, {"summarise", "summarize", "summary", "overview", "describe", "profile", "report",
                                       "briefing", "highlight"}) ||
                       contains(lower, "tell me about") || contains(lower, "what is in") || contains(lower, "what's in") ||
                       contains(lower, "what data");
  const bool trend =
      has_any(words, {"trend",    "monthly", "weekly",  "daily",  "quarterly", "yearly",  "annual",   "growth",
                      "grow",     "grew",    "growing", "evolve", "evolution", "develop", "timeline", "seasonality",
                      "seasonal", "change",  "changed", "recent", "recently",  "lately"}) ||
      contains(lower, "over time") || contains(lower, "by month") || contains(lower, "per month") || contains(lower, "by week") ||
      contains(lower, "by quarter") || contains(lower, "by year") || contains(lower, "by day") ||
      contains(lower, "month over month");

  q.measure = measure.name;
  q.group = group.name;
  if (trend) {
    q.intent = Intent::trend;
    q.date = any_date;
    if (q.measure.empty() && !counting) q.measure = default_measure(p);
    if (q.measure.empty()) q.agg = Agg::count;
    if (has_any(words, {"daily", "day"})) q.grain = Grain::day;
    if (has_any(words, {"weekly", "week"})) q.grain = Grain::week;
    if (has_any(words, {"quarterly", "quarter"})) q.grain = Grain::quarter;
    if (has_any(words, {"yearly", "annual", "year"}) && !has_any(words, {"month", "monthly"})) q.grain = Grain::year;
    if (q.date.empty()) {
      q.intent = Intent::unknown;
      q.reason = "has no date column to follow over time";
    }
    return q;
  }
  if (summary) {
    q.intent = Intent::summary;
    return q;
  }
  if (counting && measure.score >= 2) {
    // "How many units did we sell (by product)?": a quantity to add up, not records to count.
    if (!q.group.empty() && (grouped || ranking)) {
      q.intent = ranking ? Intent::top_values : Intent::group_agg;
      if (q.intent == Intent::top_values && q.limit == 0) q.limit = 5;
    } else {
      q.intent = Intent::total;
    }
    return q;
  }
  if (counting) {
    if (!q.group.empty() && grouped) {
      q.intent = Intent::top_values;
      q.agg = Agg::count;
    } else if (!q.group.empty() && group.score >= 2) {
      q.intent = Intent::count_distinct;
    } else {
      q.intent = Intent::count_rows;
    }
    return q;
  }
  if (!q.group.empty() && (ranking || grouped)) {
    q.intent = ranking ? Intent::top_values : Intent::group_agg;
    if (q.measure.empty()) {
      // "most common region", "which product appears most": a count; otherwise the main measure.
      if (has_any(words, {"common", "frequent", "often", "popular", "order", "transaction"}) &&
          !has_any(words, {"revenue", "sale", "sold", "income"}))
        q.agg = Agg::count;
      else q.measure = default_measure(p);
      if (q.measure.empty()) q.agg = Agg::count;
    }
    if (q.intent == Intent::top_values && q.limit == 0) q.limit = 5;
    return q;
  }
  if (has_any(words, {"compare", "comparison", "versus", "vs", "performance", "perform", "doing"}) && q.filter_column.empty()) {
    // "Compare performance": the main measure across the first column that splits the rows.
    if (q.group.empty())
      for (const auto& c : p.columns)
        if (c.kind == ColumnKind::text && c.distinct > 1 && c.distinct <= 50 && c.distinct < p.rows) {
          q.group = c.name;
          break;
        }
    if (q.measure.empty()) q.measure = default_measure(p);
    if (q.measure.empty()) q.agg = Agg::count;
    if (!q.group.empty()) {
      q.intent = Intent::group_agg;
      return q;
    }
  }
  if (!q.measure.empty()) {
    q.intent = Intent::total;
    return q;
  }
  if (about_business) {
    q.intent = Intent::context;
    return q;
  }
  if (!q.group.empty() && group.score >= 2) {
    q.intent = Intent::top_values;
    q.measure = default_measure(p);
    if (q.measure.empty()) q.agg = Agg::count;
    if (q.limit == 0) q.limit = 5;
    return q;
  }
  if (has_any(words, {"revenue", "sale", "income", "turnover"}) || contains(lower, "how much") || !q.filter_column.empty()) {
    q.measure = default_measure(p);
    if (!q.measure.empty()) {
      q.intent = Intent::total;
      return q;
    }
  }
  q.intent = Intent::unknown;
  return q;
}

}  // namespace velmora::agent
