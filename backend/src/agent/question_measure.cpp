// The figure a question asks for, once its conditions are read: the words of a condition do not
// name it too.
#include <algorithm>

#include "agent/question_filters.hpp"

namespace velmora::agent {

void settle_measure(const Reading& r, const Profile& p, const Question& q, const Match& group, Match& measure) {
  // "lost money" is the condition; its "money" names no figure. Nor does "units" in "over 5 units".
  Words figure_words;
  for (const auto& w : r.words)
    if (!r.bound_words.count(w)) figure_words.insert(w);
  if (!r.signs.empty() && measure.score < 2 && !contains_words(r.lower, "revenue") && !contains_words(r.lower, "sales"))
    measure = {};
  else if (column_score(measure.name, figure_words) == 0 &&
           std::none_of(q.filters.begin(), q.filters.end(), [&](const Filter& f) { return f.column == measure.name; }) &&
           !(q.having && q.having->column == measure.name))
    measure = best_column(p, figure_words, ColumnKind::number);
  // "Revenue of orders with more than 10 units": the bound's column is a condition, so the figure
  // is another number column the question names, if it names one.
  for (const auto& f : q.filters)
    if (is_bound(f) && f.column == measure.name) {
      // Without the condition's own words: the "unit" of "unit price over 100" is not Quantity.
      Words rest = r.words;
      for (const auto& w : words_of(f.column)) rest.erase(stem(w)), rest.erase(w), rest.erase(w + "s");
      Match other;
      for (const auto& c : p.columns)
        if (c.kind == ColumnKind::number && c.name != f.column) {
          int s = column_score(c.name, rest);
          if (s > other.score) other = {c.name, s};
        }
      // "Orders with a unit price over 100" counts the orders.
      const bool records = std::any_of(r.ordered.begin(), r.ordered.end(), [&](const std::string& w) {
        return record_word(stem(w)) || (r.source_words.count(stem(w)) && column_score(group.name, Words{stem(w)}) < 2);
      });
      if (other.score > 0 || r.conditions.count(f.column) || records) measure = other;
    }
}

}  // namespace velmora::agent
