#include "agent/question.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "agent/question_words.hpp"

namespace velmora::agent {

namespace {

// The question in the forms the steps read it: lower-cased text, its words (with their stems)
// and the words in order.
struct Reading {
  std::string lower;
  Words words;
  std::vector<std::string> ordered;
};

Reading read_words(const std::string& text) {
  Reading r;
  for (unsigned char c : text) r.lower.push_back(static_cast<char>(std::tolower(c)));
  for (auto& w : words_of(text)) {
    r.ordered.push_back(w);
    r.words.insert(w);
    r.words.insert(stem(w));
  }
  return r;
}

bool about_business(const Reading& r) {
  const Words& words = r.words;
  const std::string& lower = r.lower;
  return has_any(words, {"company", "business", "workspace", "organisation", "organization"}) &&
         (contains(lower, "what do") || contains(lower, "what does") || contains(lower, "about") || contains(lower, "who are") ||
          contains(lower, "describe"));
}

// Questions the data does not answer: the account, an action, a workspace without data. True
// when the question is one of them (its intent set).
bool read_purpose(const Reading& r, bool any_sources, Question& q) {
  const Words& words = r.words;
  if (has_any(words, {"plan", "billing", "subscription", "credit", "quota"}) ||
      (has_any(words, {"token"}) && has_any(words, {"usage", "used", "left", "remaining", "limit"}))) {
    q.intent = Intent::account;
    return true;
  }
  if (has_any(words, {"invite", "email", "e-mail", "password", "delete", "remove", "send", "cancel"}) &&
      !has_any(words, {"revenue", "sale", "order", "unit"})) {
    q.intent = Intent::action;
    return true;
  }
  if (!any_sources) {
    q.intent = about_business(r) ? Intent::context : Intent::no_data;
    return true;
  }

  return false;
}

// Which source: its name said outright counts most, then how many of its columns the question
// names. Sources that fit exactly as well are kept for the agent to ask about.
void pick_source(const Reading& r, const std::vector<Source>& sources, const std::vector<Profile>& profiles, Question& q) {
  const Words& words = r.words;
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
}

// A value of a text column other than the grouping one said outright narrows the rows.
void read_filter(const Reading& r, const Profile& p, const std::string& group, Question& q) {
  const std::string& lower = r.lower;
  std::size_t longest = 0;
  for (const auto& c : p.columns) {
    if (c.kind != ColumnKind::text || c.name == group) continue;
    for (const auto& v : c.values) {
      std::string lv;
      for (unsigned char ch : v) lv.push_back(static_cast<char>(std::tolower(ch)));
      if (lv.size() < 2 || lv.size() <= longest || !contains_words(lower, lv)) continue;
      q.filter_column = c.name;
      q.filter_value = v;
      longest = lv.size();
    }
  }
}

// A month or year said outright narrows the rows to it, when there are dates to narrow by.
void read_period(const Reading& r, const std::string& source_name, const std::string& any_date, Question& q) {
  const std::string& lower = r.lower;
  const std::vector<std::string>& ordered = r.ordered;
  Words name_words;
  for (auto& w : words_of(source_name)) name_words.insert(w);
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
}

// How to aggregate, in which order, and how many.
void read_aggregation(const Reading& r, Question& q) {
  const Words& words = r.words;
  const std::vector<std::string>& ordered = r.ordered;
  if (has_any(words, {"average", "avg", "mean", "typical"})) q.agg = Agg::avg;
  q.ascending = has_any(words, {"lowest", "least", "worst", "bottom", "smallest", "fewest", "weakest"});
  for (std::size_t i = 0; i + 1 < ordered.size(); ++i)
    if (ordered[i] == "top" || ordered[i] == "bottom" || ordered[i] == "best" || ordered[i] == "worst") {
      int n = number_word(ordered[i + 1]);
      if (n > 0) q.limit = std::min(n, 50);
    }
}

// The kind of answer the words ask for, with the columns it needs.
void read_shape(const Reading& r, const Profile& p, const Match& group, const Match& measure, const std::string& any_date,
                Question& q) {
  const Words& words = r.words;
  const std::string& lower = r.lower;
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
    return;
  }
  if (summary) {
    q.intent = Intent::summary;
    return;
  }
  if (counting && measure.score >= 2) {
    // "How many units did we sell (by product)?": a quantity to add up, not records to count.
    if (!q.group.empty() && (grouped || ranking)) {
      q.intent = ranking ? Intent::top_values : Intent::group_agg;
      if (q.intent == Intent::top_values && q.limit == 0) q.limit = 5;
    } else {
      q.intent = Intent::total;
    }
    return;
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
    return;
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
    return;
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
      return;
    }
  }
  if (!q.measure.empty()) {
    q.intent = Intent::total;
    return;
  }
  if (about_business(r)) {
    q.intent = Intent::context;
    return;
  }
  if (!q.group.empty() && group.score >= 2) {
    q.intent = Intent::top_values;
    q.measure = default_measure(p);
    if (q.measure.empty()) q.agg = Agg::count;
    if (q.limit == 0) q.limit = 5;
    return;
  }
  if (has_any(words, {"revenue", "sale", "income", "turnover"}) || contains(lower, "how much") || !q.filter_column.empty()) {
    q.measure = default_measure(p);
    if (!q.measure.empty()) {
      q.intent = Intent::total;
      return;
    }
  }
  q.intent = Intent::unknown;
  return;
}

}  // namespace

Question understand(const std::string& text, const std::vector<Source>& sources, const std::vector<Profile>& profiles) {
  Question q;
  Reading r = read_words(text);
  if (read_purpose(r, !sources.empty(), q)) return q;
  pick_source(r, sources, profiles, q);
  const Profile& p = profiles[q.source];
  Match group = best_column(p, r.words, ColumnKind::text);
  Match measure = best_column(p, r.words, ColumnKind::number);
  Match date = best_column(p, r.words, ColumnKind::date);
  std::string any_date = date.name;
  if (any_date.empty())
    for (const auto& c : p.columns)
      if (c.kind == ColumnKind::date) {
        any_date = c.name;
        break;
      }
  read_filter(r, p, group.name, q);
  read_period(r, sources[q.source].name, any_date, q);
  read_aggregation(r, q);
  read_shape(r, p, group, measure, any_date, q);
  return q;
}

}  // namespace velmora::agent
