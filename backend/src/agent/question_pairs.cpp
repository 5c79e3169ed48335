// Two values of one column set against each other: "the difference between North and South",
// "how much more did North make than South", "the ratio of Online to Retail revenue".
#include "agent/question_filters.hpp"

namespace velmora::agent {

void read_pair(const Reading& r, Question& q) {
  const std::string& lower = r.lower;
  q.difference = has_any(r.words, {"difference", "gap", "differ", "differs"});
  for (const char* more : {"how much more", "how much less", "how many more", "how many fewer", "how much higher",
                           "how much lower", "how much bigger", "how much smaller"})
    if (contains(lower, more)) q.difference = true;
  if (!has_any(r.words, {"ratio"})) return;
  // The values in the order said: "of Online to Retail" is Online over Retail.
  for (const auto& f : q.filters)
    if (f.op == Filter::Op::in && f.values.size() == 2) {
      auto at = [&](const std::string& v) {
        std::string l;
        for (unsigned char c : v) l.push_back(static_cast<char>(std::tolower(c)));
        return lower.find(l);
      };
      q.ratio =
          at(f.values[0]) <= at(f.values[1]) ? std::vector{f.values[0], f.values[1]} : std::vector{f.values[1], f.values[0]};
      q.difference = false;
      return;
    }
}

namespace {

// "How many disputed invoices, and what is their total?", "total and average amount by vendor":
// two figures asked at once. Over the whole, the total's answer says both its count and its
// average; split by a column it would give one of them only, and that is said instead.
bool read_two_figures(const Reading& r, const Profile& p, Question& q) {
  enum Kind { count, sum, avg, median };
  std::vector<std::pair<std::size_t, Kind>> said;
  const auto& w = r.ordered;
  const bool total_named = std::any_of(p.columns.begin(), p.columns.end(), [](const Column& c) {
    const auto own = words_of(c.name);
    return std::find(own.begin(), own.end(), "total") != own.end();
  });
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (std::find(r.used.begin(), r.used.end(), i) != r.used.end()) continue;
    if ((w[i] == "how" && i + 1 < w.size() && w[i + 1] == "many") || (w[i] == "number" && i + 1 < w.size() && w[i + 1] == "of") ||
        w[i] == "count")
      said.emplace_back(i, count);
    else if ((w[i] == "total" && !total_named) || w[i] == "sum") said.emplace_back(i, sum);
    else if (w[i] == "average" || w[i] == "avg" || w[i] == "mean") said.emplace_back(i, avg);
    else if (w[i] == "median") said.emplace_back(i, median);
  }
  for (std::size_t k = 0; k + 1 < said.size(); ++k) {
    const auto [at, first] = said[k];
    const auto [next, second] = said[k + 1];
    if (first == second || std::find(w.begin() + static_cast<std::ptrdiff_t>(at), w.begin() + static_cast<std::ptrdiff_t>(next),
                                     "and") == w.begin() + static_cast<std::ptrdiff_t>(next))
      continue;
    const Kind figure = first == count ? second : second == count ? first : first == sum ? second : first;
    const bool whole = q.group.empty() && q.within.empty() && q.per.empty() && !q.record && !q.share_of_whole &&
                       q.share_of.empty() && !q.rate && (q.intent == Intent::total || q.intent == Intent::count_rows);
    if (whole && figure != median && (first == sum || second == sum || first == count || second == count)) {
      if (q.measure.empty()) q.measure = default_measure(p);
      if (q.measure.empty()) break;
      q.intent = Intent::total;
      q.agg = figure == avg ? Agg::avg : Agg::sum;
      return false;
    }
    q.intent = Intent::unknown;
    q.reason = "can give one figure at a time when split by a column, and this asks for two; ask for each on its own";
    return true;
  }
  return false;
}

}  // namespace

void read_also(const Reading& r, const Profile& p, Question& q) {
  if (!q.unread.empty() || (q.intent == Intent::unknown && !q.reason.empty())) return;
  if (read_two_figures(r, p, q)) return;
  if (q.absent) {
    // "Which products did not sell in the West?": the values of one column, nothing else.
    const bool listed = (q.intent == Intent::group_agg || q.intent == Intent::top_values || q.intent == Intent::total ||
                         q.intent == Intent::count_distinct) &&
                        !q.group.empty() && !q.having && q.distinct_of.empty() && !q.weekday && q.within.empty() &&
                        q.per.empty() && !q.record;
    if (!listed) {
      q.intent = Intent::unknown;
      q.reason = "can list the values of a column that have no records, but can't tell which column this asks about";
      return;
    }
    q.intent = Intent::group_agg;
    q.limit = 0;
    return;
  }
  const bool plain = q.per.empty() && !q.record && !q.share_of_whole && q.share_of.empty() && !q.rate && !q.group_mean &&
                     !q.having && q.distinct_of.empty() && !q.weekday && q.within.empty() && q.ratio.empty();
  if (q.extremes && q.intent == Intent::total && plain) q.agg = Agg::min;  // "the range of order values"
  if (q.extremes && (q.intent != Intent::total || !plain)) {
    q.intent = Intent::unknown;
    q.reason =
        "can give the smallest and the largest values of the whole, but not of these parts at once; ask for the "
        "minimum and the maximum one at a time";
    return;
  }
  // Another number column named outright, not as a condition: "revenue and units by region".
  std::vector<std::string> others;
  for (const auto& c : p.columns) {
    if (c.kind != ColumnKind::number || c.name == q.measure || c.name == q.per || column_score(c.name, r.words) < 2) continue;
    // "unit price" names Unit Price; the "unit" it shares with Unit Cost does not name that too,
    // nor does "session" name Avg Session Duration beside Sessions.
    bool own_word = false;
    for (const auto& w : words_of(c.name)) {
      const Words one{stem(w)};
      if (generic_word(stem(w)) || !has(r.words, stem(w)) || column_score(q.measure, one) > 0 || r.bound_words.count(stem(w)) ||
          record_word(stem(w)) || r.source_words.count(stem(w)))
        continue;
      own_word =
          own_word || std::none_of(p.columns.begin(), p.columns.end(), [&](const Column& d) {
            return d.kind == ColumnKind::number && d.name != c.name && column_score(d.name, one) > column_score(c.name, one);
          });
    }
    if (!own_word) continue;
    bool condition = std::any_of(q.filters.begin(), q.filters.end(), [&](const Filter& f) { return f.column == c.name; }) ||
                     r.conditions.count(c.name) || (q.having && q.having->column == c.name);
    if (!condition) others.push_back(c.name);
  }
  if (others.empty() || q.measure.empty()) return;
  const bool shaped = q.intent == Intent::total || q.intent == Intent::group_agg || q.intent == Intent::top_values;
  if (others.size() == 1 && plain && shaped && (q.agg == Agg::sum || q.agg == Agg::avg) && !q.extremes) {
    q.also_measure = others[0];
    // The one said first leads: "revenue and units by region" is ranked by revenue.
    auto said_at = [&](const std::string& column) {
      std::size_t at = std::string::npos;
      for (const auto& w : words_of(column))
        for (std::size_t i = 0; i < r.ordered.size(); ++i)
          if (stem(r.ordered[i]) == stem(w) && (at == std::string::npos || i < at)) at = i;
      return at;
    };
    if (said_at(q.also_measure) < said_at(q.measure)) std::swap(q.measure, q.also_measure);
    return;
  }
  // A figure for one of them alone would leave the other unsaid.
  q.intent = Intent::unknown;
  q.reason =
      "names " + q.measure + " and " + others[0] + ", and I can give both only as totals or averages, overall or by one column";
}

}  // namespace velmora::agent
