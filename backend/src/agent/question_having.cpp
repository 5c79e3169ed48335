// A bound on each group's figure: "Which regions had revenue over 50,000?", "How many products
// sold more than 100 units?", "products with more than 60 orders". Read after the shape of the
// answer, since that decides whether a bound is on the records or on the groups.
#include "agent/question_filters.hpp"

namespace velmora::agent {

bool record_word(const std::string& stemmed) {
  static const Words words = {"order", "transaction", "record", "row",       "entry",       "purchase",  "deal",
                              "sale",  "line",        "item",   "applicant", "application", "respondent"};
  return words.count(stemmed) > 0;
}

void read_having(const Reading& r, const Profile& p, Question& q) {
  (void)p;
  if (!q.unread.empty() || (q.intent == Intent::unknown && !q.reason.empty())) return;
  bool names_records = false;
  // The source's own noun names its records ("tickets"), unless it names the column the
  // question splits by ("campaigns" of a campaigns table with a Campaign column).
  for (const auto& w : r.ordered)
    if (record_word(stem(w)) || (r.source_words.count(stem(w)) && column_score(q.group, Words{stem(w)}) < 2))
      names_records = true;
  auto bound = std::find_if(q.filters.begin(), q.filters.end(), is_bound);
  const bool one_bound = bound != q.filters.end() && std::count_if(q.filters.begin(), q.filters.end(), is_bound) == 1;
  // A bound with no records named is on what the question splits by: the groups' figures.
  // With a rate ("campaigns with a click-through rate above 2%") the bound is on each group's
  // rate, whichever of its two columns the bound was first given.
  // "Which products are losing money": each product's profit, whatever figure was assumed.
  const bool on_measure =
      one_bound && (q.per.empty() ? q.measure.empty() || q.measure == bound->column || r.signs.count(bound->column)
                                  : bound->column == q.measure || bound->column == q.per || !bound->said);
  if (!q.having && one_bound && !names_records && !q.group.empty() && q.within.empty() && !q.record && q.share_of.empty() &&
      !q.share_of_whole && !q.rate && on_measure &&
      (q.intent == Intent::top_values || q.intent == Intent::group_agg || q.intent == Intent::total ||
       q.intent == Intent::count_distinct || q.intent == Intent::count_rows)) {
    q.having = *bound;
    if (q.per.empty()) q.measure = bound->column;
    q.having->column = q.measure;
    // "above 2%", "above 2": a percentage; "above 0.02": the fraction itself.
    if (q.percent && (contains(r.lower, "%") || contains(r.lower, "percent") || std::max(bound->low, bound->high) > 1)) {
      if (q.having->low > -1e300) q.having->low /= 100;
      if (q.having->high < 1e300) q.having->high /= 100;
    }
    q.filters.erase(bound);
  }
  // "Which months had revenue over 20,000?": periods picked by their figure are not read yet, and
  // the bound on single records would answer another question.
  bool periods = q.intent == Intent::trend;
  for (const auto& w : r.ordered)
    for (const char* grain : {"day", "week", "month", "quarter", "year"})
      if (stem(w) == grain) periods = true;
  if (!q.having && one_bound && !names_records && q.group.empty() && periods) {
    q.filters.erase(bound);
    q.intent = Intent::unknown;
    q.reason = "can't yet pick out the periods whose figure passes a bound; ask for the figure per period instead";
    return;
  }
  if (!q.having) return;
  if (q.group.empty() || q.within.size() || q.intent == Intent::trend || q.intent == Intent::compare_periods) {
    q.intent = Intent::unknown;
    q.reason =
        "can't tell whose number of records the bound is on; name the column to count them by (\"Which regions had "
        "more than 50 orders?\")";
    return;
  }
  if (q.having->column.empty()) {
    q.measure.clear();
    q.agg = Agg::count;
  } else if (q.agg == Agg::count || q.agg == Agg::distinct) {
    q.agg = Agg::sum;
  }
  // "at least 100 units", "at most 5 orders" rank nothing.
  static const Words ranks = {"top",    "best",  "highest", "most",   "largest",  "biggest",
                              "lowest", "least", "worst",   "bottom", "smallest", "fewest"};
  bool ranking = false;
  for (std::size_t i = 0; i < r.ordered.size(); ++i)
    if (ranks.count(r.ordered[i]) && !(i > 0 && r.ordered[i - 1] == "at")) ranking = true;
  q.intent = ranking ? Intent::top_values : Intent::group_agg;
  if (!ranking) q.limit = 0;
}

}  // namespace velmora::agent
