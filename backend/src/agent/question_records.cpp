// What a question ranks or counts beyond a plain figure: the record itself ("which order had the
// highest revenue"), groups within groups ("top 2 products in each region"), and scores averaged.
#include "agent/question_filters.hpp"

namespace velmora::agent {

void read_record(const Reading& r, const Profile& p, Question& q) {
  const bool open = q.intent == Intent::total || (q.intent == Intent::unknown && q.reason.empty() && q.unread.empty());
  if (!open || !q.group.empty() || !q.per.empty() || q.rate || q.agg != Agg::sum) return;
  const bool names_record =
      has_any(r.words, {"order", "transaction", "record", "row", "sale", "deal", "purchase", "entry"}) ||
      std::any_of(r.source_words.begin(), r.source_words.end(), [&](const std::string& w) { return has(r.words, w); }) ||
      // "Which products have the highest price" where each record is one product.
      std::any_of(p.columns.begin(), p.columns.end(),
                  [&](const Column& c) {
                    return c.kind == ColumnKind::text && id_like(c, p.rows) && column_score(c.name, r.words) >= 2;
                  }) ||
      // "the biggest expense" over records typed Expense: one of them.
      [&] {
        static const Words most = {"biggest", "largest", "highest", "smallest", "lowest", "single"};
        for (std::size_t i = 0; i + 1 < r.ordered.size(); ++i)
          if (most.count(r.ordered[i]) && stem(r.ordered[i + 1]) == r.ordered[i + 1] &&
              std::find(r.used.begin(), r.used.end(), i + 1) != r.used.end())
            return true;
        return false;
      }();
  if (!names_record) return;
  // "the total revenue of the top 10 orders" asks for one figure over them, not their list.
  if (q.limit > 1 && has_any(r.words, {"total", "sum", "altogether", "combined", "together"})) return;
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

void read_within(const Reading& r, const Profile& p, Match& group, Question& q) {
  for (std::size_t i = 0; i + 1 < r.ordered.size(); ++i) {
    if (r.ordered[i] != "each" && r.ordered[i] != "every") continue;
    for (const auto& c : p.columns) {
      if (c.kind != ColumnKind::text || column_score(c.name, Words{stem(r.ordered[i + 1])}) < 2) continue;
      Match other;
      std::string said;
      for (const auto& d : p.columns)
        if (d.kind == ColumnKind::text && d.name != c.name && !id_like(d, p.rows)) {
          int s = column_score(d.name, r.words);
          if (s > other.score) other = {d.name, s};
        }
      if (other.score == 0) continue;
      q.within = c.name;
      group = other;
      // "the best channel for each product": one; "the top products": the default few.
      for (const auto& w : r.ordered)
        if (column_score(other.name, Words{stem(w)}) >= 2) said = w;
      bool ranked = has_any(r.words, {"best", "top", "highest", "most", "largest", "biggest", "leading", "lowest", "worst",
                                      "least", "smallest", "fewest"});
      if (ranked && !said.empty() && stem(said) == said && q.limit == 0) q.limit = 1;
    }
  }
  // "Amount by status and country": the first column splits, the second is given within it.
  auto text_column = [&](std::size_t at) -> std::string {
    if (at >= r.ordered.size()) return {};
    for (const auto& c : p.columns)
      if (c.kind == ColumnKind::text && !id_like(c, p.rows) && column_score(c.name, Words{stem(r.ordered[at])}) >= 2)
        return c.name;
    return {};
  };
  for (std::size_t i = 0; q.within.empty() && i + 3 < r.ordered.size(); ++i) {
    if (r.ordered[i] != "by" || r.ordered[i + 2] != "and") continue;
    std::string outer = text_column(i + 1);
    std::string inner = text_column(r.ordered[i + 3] == "by" ? i + 4 : i + 3);
    if (outer.empty() || inner.empty() || outer == inner) continue;
    q.within = outer;
    group = {inner, 2};
  }
}

// "Average response time" over a table with no column of durations: its Score would answer
// another question.
bool refuse_missing_duration(const Reading& r, const Profile& p, Question& q) {
  if (q.intent == Intent::unknown || (!q.measure.empty() && column_score(q.measure, r.words) >= 2)) return false;
  static const Words not_a_kind = {"over", "same", "first", "this", "that", "any",  "every", "each", "last", "next",
                                   "the",  "a",    "per",   "one",  "all",  "some", "much",  "long", "real", "of"};
  static const Words times = {"hour", "day", "minute", "second", "time", "duration", "week", "lead", "turnaround", "days"};
  std::string said;
  for (std::size_t i = 1; i < r.ordered.size(); ++i)
    if ((r.ordered[i] == "time" || r.ordered[i] == "duration") && !not_a_kind.count(r.ordered[i - 1]) &&
        !known_word(r.ordered[i - 1]))
      said = r.ordered[i - 1] + " " + r.ordered[i];
  if (said.empty()) return false;
  for (const auto& c : p.columns)
    if (c.kind == ColumnKind::number)
      for (const auto& w : words_of(c.name))
        if (times.count(stem(w))) return false;
  q.intent = Intent::unknown;
  q.reason = "has no column of durations for the " + said;
  return true;
}

void read_speed(const Reading& r, const Profile& p, Question& q) {
  const bool fast = has_any(r.words, {"fastest", "quickest", "quickly", "faster", "quicker", "shortest"});
  const bool slow = has_any(r.words, {"slowest", "slower", "slowly", "longest"});
  if (refuse_missing_duration(r, p, q)) return;
  if ((!fast && !slow) || (q.intent == Intent::unknown && !q.reason.empty()) || !q.unread.empty()) return;
  if (q.intent != Intent::top_values && q.intent != Intent::group_agg && q.intent != Intent::total &&
      q.intent != Intent::count_rows && q.intent != Intent::unknown)
    return;
  // "Which team resolves tickets fastest?": the lowest average of a column of durations, not a count.
  static const Words times = {"hour", "day", "minute", "second", "time", "duration", "week", "lead", "turnaround"};
  std::string column;
  for (const auto& c : p.columns)
    if (c.kind == ColumnKind::number && column.empty())
      for (const auto& w : words_of(c.name))
        if (times.count(stem(w))) column = c.name;
  if (column.empty()) {
    q.intent = Intent::unknown;
    q.reason = "has no column of durations to tell fast from slow";
    return;
  }
  q.measure = column;
  q.agg = Agg::avg;
  q.ascending = fast;
  q.record = false;
  q.intent = q.group.empty() ? Intent::total : Intent::top_values;
  // "The longest delivery", with nothing to rank: the one extreme, not the typical one.
  if (q.group.empty() && has_any(r.words, {"fastest", "quickest", "shortest", "slowest", "longest"})) {
    q.agg = fast ? Agg::min : Agg::max;
    // "Which shipment took the longest?": that record.
    if (has(r.words, "which")) {
      q.record = true;
      q.limit = 1;
    }
  }
  if (q.intent == Intent::top_values && q.limit == 0) q.limit = 5;
}

}  // namespace velmora::agent
