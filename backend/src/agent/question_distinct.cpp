// "Which country has the most customers?", "How many customers in each country?": the values of
// one column counted once each, per value of another; not the records, and not the first column
// ranked by the money measure.
#include "agent/question_filters.hpp"

namespace velmora::agent {

namespace {

// "Average revenue per customer": the customers' totals averaged, not each customer's average
// record ("average revenue by customer").
void read_group_mean(const Reading& r, Question& q) {
  const bool mean = q.agg == Agg::avg || (q.agg == Agg::count && has_any(r.words, {"average", "avg", "mean"}));
  if (!mean || q.group.empty() || q.weekday || !q.within.empty() || !q.per.empty() ||
      (q.intent != Intent::group_agg && q.intent != Intent::top_values))
    return;
  if (has_any(r.words, {"by", "each", "top", "highest", "lowest", "most", "best", "worst", "rank"})) return;
  const auto& w = r.ordered;
  for (std::size_t i = 0; i + 1 < w.size(); ++i)
    if (w[i] == "per" && column_score(q.group, Words{stem(w[i + 1])}) >= 2) {
      q.group_mean = true;
      if (q.agg == Agg::avg) q.agg = Agg::sum;
      q.intent = Intent::group_agg;
      q.limit = 0;
      return;
    }
}

}  // namespace

void read_distinct(const Reading& r, const Profile& p, Question& q) {
  // "Distinct users per month": the different values counted per period are not read yet.
  if (has_any(r.words, {"distinct", "unique", "different"}) &&
      (q.intent == Intent::trend || q.intent == Intent::compare_periods || q.rate)) {
    q.intent = Intent::unknown;
    q.reason = "can't yet count the different values of a column period by period";
    return;
  }
  // "Average events per user by plan": an average per user within each plan is not read yet, and
  // the users alone would drop the plans.
  if (has_any(r.words, {"average", "avg", "mean"}) && !q.group.empty())
    for (std::size_t i = 0; i + 1 < r.ordered.size(); ++i)
      if (r.ordered[i] == "per" && column_score(q.group, Words{stem(r.ordered[i + 1])}) >= 2)
        for (std::size_t j = 0; j + 1 < r.ordered.size(); ++j)
          if (const Match other = best_column(p, Words{stem(r.ordered[j + 1])}, ColumnKind::text);
              (r.ordered[j] == "by" || r.ordered[j] == "each") && other.score >= 2 && other.name != q.group) {
            q.intent = Intent::unknown;
            q.reason = "can't yet average per " + phrase(q.group) + " within each " + phrase(other.name);
            return;
          }
  read_group_mean(r, q);
  if (q.intent != Intent::top_values && q.intent != Intent::group_agg && q.intent != Intent::count_distinct &&
      q.intent != Intent::count_rows && q.intent != Intent::total)
    return;
  if (q.weekday || !q.per.empty() || q.record || q.having) return;
  // "most orders" counts the records, even beside an Order ID column.
  auto text_column = [&](const std::string& word, const std::string& other) {
    if (record_word(stem(word)) || r.source_words.count(stem(word))) return std::string();
    for (const auto& c : p.columns)
      if (c.kind == ColumnKind::text && c.name != other && !is_flag(c) && column_score(c.name, Words{stem(word)}) >= 2)
        return c.name;
    return std::string();
  };
  // The column counted is the one named right after "most", "fewest", "many", "number of".
  std::string counted;
  const auto& w = r.ordered;
  for (std::size_t i = 0; i + 1 < w.size() && counted.empty(); ++i) {
    bool lead = w[i] == "most" || w[i] == "fewest" || w[i] == "many" ||
                ((w[i] == "number" || w[i] == "count") && w[i + 1] == "of" && ++i + 1 < w.size());
    // "number of unique users": the users.
    if (lead && i + 2 < w.size() && (w[i + 1] == "unique" || w[i + 1] == "distinct" || w[i + 1] == "different")) ++i;
    if (lead && !(i > 0 && w[i - 1] == "at")) {
      counted = text_column(w[i + 1], {});
      // "the most churned customers": over a value or an -ed word read before the noun.
      const bool said_before = std::find(r.used.begin(), r.used.end(), i + 1) != r.used.end() || w[i + 1].ends_with("ed");
      if (counted.empty() && said_before && i + 2 < w.size()) counted = text_column(w[i + 2], {});
    }
  }
  if (counted.empty()) return;
  // The column it is counted per: "in each country", or another text column the question names.
  std::string per;
  if (!q.within.empty()) {
    if (q.group != counted) return;
    per = q.within;
    q.within.clear();
  } else {
    int best = 0;
    for (const auto& c : p.columns)
      if (c.kind == ColumnKind::text && c.name != counted) {
        // Named by its own word: "SKU" is a synonym of the products counted, not a split.
        int s = column_score(c.name, r.words);
        if (s >= 2 && s > best) best = s, per = c.name;
      }
  }
  if (per.empty()) return;
  q.group = per;
  q.distinct_of = counted;
  q.measure.clear();
  q.agg = Agg::count;
  static const Words ranks = {"most", "fewest", "top", "highest", "lowest", "least", "best", "worst"};
  bool ranking = false;
  for (std::size_t i = 0; i < w.size(); ++i)
    if (ranks.count(w[i]) && !(i > 0 && w[i - 1] == "at")) ranking = true;
  q.intent = ranking ? Intent::top_values : Intent::group_agg;
}

}  // namespace velmora::agent
