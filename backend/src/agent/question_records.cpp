// "Which order had the highest revenue?", "the biggest order": the record itself, found by its
// figure, not a figure of all the records.
#include "agent/question_filters.hpp"

namespace velmora::agent {

void read_record(const Reading& r, const Profile& p, Question& q) {
  const bool open = q.intent == Intent::total || (q.intent == Intent::unknown && q.reason.empty() && q.unread.empty());
  if (!open || !q.group.empty() || !q.per.empty() || q.rate || q.agg != Agg::sum) return;
  const bool names_record =
      has_any(r.words, {"order", "transaction", "record", "row", "sale", "deal", "purchase", "entry"}) ||
      std::any_of(r.source_words.begin(), r.source_words.end(), [&](const std::string& w) { return has(r.words, w); });
  if (!names_record) return;
  const bool high = has_any(r.words, {"highest", "largest", "biggest", "top", "best", "most", "greatest", "max", "maximum"});
  const bool low = has_any(r.words, {"lowest", "smallest", "least", "worst", "min", "minimum", "cheapest"});
  if (high == low) return;
  // A period named as the thing ranked ("the best month") is a series question, read elsewhere.
  for (const char* grain : {"day", "week", "month", "quarter", "year"})
    if (has(r.words, grain)) return;
  if (q.measure.empty()) q.measure = default_measure(p);
  if (q.measure.empty()) return;
  q.record = true;
  q.ascending = low;
  q.agg = low ? Agg::min : Agg::max;
  q.intent = Intent::total;
  q.reason.clear();
  if (q.limit == 0) q.limit = 1;
}

void read_score(const Reading& r, Question& q) {
  if (q.agg != Agg::sum || q.measure.empty() || q.rate || q.share_of_whole || !q.share_of.empty() || q.record) return;
  if (has_any(r.words, {"total", "totals", "sum", "add", "altogether"})) return;
  static const Words scores = {"score", "rating", "satisfaction", "nps", "csat",   "percent",     "percentage",
                               "pct",   "rate",   "ratio",        "age", "margin", "temperature", "discount"};
  for (const auto& w : words_of(q.measure))
    if (scores.count(stem(w))) {
      q.agg = Agg::avg;
      return;
    }
}

}  // namespace velmora::agent
