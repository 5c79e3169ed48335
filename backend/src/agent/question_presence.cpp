// "Orders with a discount", "tickets that had no refund": a number column said to be there or
// not, which is a condition on its value (above zero, or zero) rather than the figure asked for.
#include "agent/question_filters.hpp"

namespace velmora::agent {

void read_presence(Reading& r, const Profile& p, Question& q) {
  const auto& w = r.ordered;
  // "did not sell in the West", "never ordered": what has no records there.
  static const Words verbs = {"sell", "sold", "buy", "bought", "order", "ordered", "have", "had", "purchase", "purchased"};
  for (std::size_t i = 0; i + 1 < w.size(); ++i)
    if ((w[i] == "not" || w[i] == "never") && verbs.count(w[i + 1])) {
      q.absent = true;
      r.used.push_back(i);
    }
  auto number_column = [&](const std::string& word) { return number_column_named(p, word); };
  // "above the average revenue", "larger than average": a bound at the measure's average.
  for (std::size_t i = 0; i + 1 < w.size(); ++i) {
    static const Words more = {"above", "over", "larger", "bigger", "higher", "greater", "more"};
    static const Words less = {"below", "under", "smaller", "lower", "less", "fewer"};
    if (!more.count(w[i]) && !less.count(w[i])) continue;
    std::size_t at = i + 1;
    if (at < w.size() && w[at] == "than") ++at;
    if (at < w.size() && w[at] == "the") ++at;
    if (at >= w.size() || (w[at] != "average" && w[at] != "avg" && w[at] != "mean")) continue;
    std::string column = at + 1 < w.size() ? number_column(w[at + 1]) : std::string();
    bool named = !column.empty();
    if (column.empty()) column = default_measure(p);
    if (column.empty()) continue;
    Filter f;
    f.column = column;
    f.op = more.count(w[i]) ? Filter::Op::gt : Filter::Op::lt;
    f.to_average = true;
    q.filters.push_back(f);
    for (std::size_t k = i; k <= at + (named ? 1 : 0); ++k) r.used.push_back(k);
    r.conditions.insert(column);
  }
  // "lost money", "unprofitable" / "profitable", "made money": the profit below or above zero.
  std::string profit;
  for (const auto& c : p.columns)
    if (c.kind == ColumnKind::number && profit.empty() && column_score(c.name, Words{"profit"}) >= 2) profit = c.name;
  static const std::vector<std::pair<std::vector<std::string>, bool>> signs = {
      {{"lost", "money"}, false},     {{"losing", "money"}, false}, {{"lose", "money"}, false},   {{"loses", "money"}, false},
      {{"unprofitable"}, false},      {{"loss", "making"}, false},  {{"at", "a", "loss"}, false}, {{"negative", "profit"}, false},
      {{"made", "a", "loss"}, false}, {{"profitable"}, true},       {{"made", "money"}, true},    {{"made", "a", "profit"}, true},
      {{"positive", "profit"}, true}};
  for (std::size_t i = 0; i < w.size() && !profit.empty(); ++i)
    for (const auto& [words, gain] : signs) {
      if (i + words.size() > w.size() || !std::equal(words.begin(), words.end(), w.begin() + static_cast<std::ptrdiff_t>(i)))
        continue;
      if (std::any_of(q.filters.begin(), q.filters.end(), [&](const Filter& f) { return f.column == profit && is_bound(f); }))
        break;
      Filter f;
      f.column = profit;
      f.op = gain ? Filter::Op::gt : Filter::Op::lt;
      q.filters.push_back(f);
      r.signs.insert(profit);
      for (std::size_t k = i; k < i + words.size(); ++k) r.used.push_back(k);
      break;
    }
  for (std::size_t i = 0; i + 1 < w.size(); ++i) {
    // "out of stock": none of it.
    if (w[i] == "out" && w[i + 1] == "of" && i + 2 < w.size())
      if (auto column = number_column(w[i + 2]); !column.empty()) {
        Filter f;
        f.column = column;
        f.op = Filter::Op::between;
        q.filters.push_back(f);
        r.conditions.insert(column);
        for (std::size_t k = i; k <= i + 2; ++k) r.used.push_back(k);
      }
    // "downtime in hours" of a DowntimeMinutes column: another unit than the column's.
    static const Words units = {"seconds", "minutes", "hours", "days", "weeks"};
    if (w[i] == "in" && units.count(w[i + 1]) && r.refusal.empty()) {
      std::string held;
      for (const auto& c : p.columns)
        for (const auto& word : words_of(c.name))
          if (c.kind == ColumnKind::number && units.count(word + (word.ends_with('s') ? "" : "s"))) held = c.name;
      bool same = false;
      for (const auto& c : p.columns)
        for (const auto& word : words_of(c.name)) same = same || stem(word) == stem(w[i + 1]);
      if (!held.empty() && !same) r.refusal = "can't yet convert " + held + " into " + w[i + 1];
    }
    // "net income" over records typed Income and Expense: one kind of record less another.
    if (w[i] == "net" && std::find(r.used.begin(), r.used.end(), i + 1) != r.used.end() && r.refusal.empty())
      r.refusal = "can't yet work out a net figure, one kind of record less another";
    // "net revenue" beside a Refund column: one column less another.
    const bool net_column = std::any_of(p.columns.begin(), p.columns.end(), [](const Column& c) {
      auto words = words_of(c.name);
      return std::find(words.begin(), words.end(), "net") != words.end();
    });
    if (w[i] == "net" && r.refusal.empty() && !net_column)
      for (const auto& c : p.columns)
        for (const auto& word : words_of(c.name))
          if (c.kind == ColumnKind::number && r.refusal.empty() &&
              (stem(word) == "refund" || stem(word) == "return" || stem(word) == "discount" || stem(word) == "cost" ||
               stem(word) == "fee" || stem(word) == "tax"))
            r.refusal = "can't yet work out a net figure, one column less another (here " + c.name + ")";
    // "net revenue" with nothing to take off: said to be read as the Revenue column itself.
    if (w[i] == "net" && r.refusal.empty() && !net_column)
      if (Match m = best_column(p, Words{stem(w[i + 1])}, ColumnKind::number); m.score > 0)
        q.corrected.emplace_back("net " + w[i + 1], m.name);
    // "below their reorder level", "more than the budget": one column against another in each
    // record, which no figure here compares.
    static const Words than = {"below", "under", "above", "over", "exceeding", "than", "exceed", "exceeds"};
    if (than.count(w[i]) && (w[i + 1] == "their" || w[i + 1] == "its" || w[i + 1] == "the") && i + 2 < w.size()) {
      if (auto column = number_column(w[i + 2]); !column.empty() && r.refusal.empty())
        r.refusal = "can't yet compare one column with another record by record (here " + column + ")";
    }
    // "the stock value", "the value of inventory": a quantity times a price, not the quantity.
    std::string counted = w[i + 1] == "value"                                       ? number_column(w[i])
                          : w[i] == "value" && w[i + 1] == "of" && i + 2 < w.size() ? number_column(w[i + 2])
                                                                                    : std::string();
    if (!counted.empty() && column_score(counted, Words{"revenue"}) == 0 && column_score(counted, Words{"cost"}) == 0 &&
        column_score(counted, Words{"price"}) == 0 && r.refusal.empty())
      r.refusal = "can't yet multiply " + counted + " by a price or cost to give its value";
  }
  static const Words having = {"had", "have", "has", "with", "got", "get", "given", "received", "came"};
  for (std::size_t i = 0; i + 1 < w.size(); ++i) {
    // "with a discount", "had any discount" / "with no discount", "without a discount".
    bool some = having.count(w[i]) && (w[i + 1] == "a" || w[i + 1] == "an" || w[i + 1] == "any");
    bool none = w[i] == "without" || (having.count(w[i]) && w[i + 1] == "no");
    if (!some && !none) continue;
    std::size_t at = i + 1;
    if (w[at] == "a" || w[at] == "an" || w[at] == "any" || w[at] == "no") ++at;
    if (at >= w.size()) continue;
    std::string column = number_column(w[at]);
    if (column.empty()) continue;
    // "with a discount over 10": the bound says it already.
    if (std::any_of(q.filters.begin(), q.filters.end(), [&](const Filter& f) { return f.column == column && is_bound(f); }))
      continue;
    Filter f;
    f.column = column;
    // "a satisfaction of 5": that value, not just any.
    if (some && at + 2 < w.size() && w[at + 1] == "of" && number_word(w[at + 2]) >= 0) {
      f.op = Filter::Op::between;
      f.low = f.high = number_word(w[at + 2]);
      q.filters.push_back(f);
      r.conditions.insert(column);
      for (std::size_t k = i; k <= at + 2; ++k) r.used.push_back(k);
      continue;
    }
    if (none) {
      f.op = Filter::Op::between;  // zero, said as "from 0 to 0"
    } else {
      f.op = Filter::Op::gt;
    }
    q.filters.push_back(f);
    r.conditions.insert(column);
    for (std::size_t k = i; k <= at; ++k) r.used.push_back(k);
  }
}

}  // namespace velmora::agent
