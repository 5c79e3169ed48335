// The figure a question asks for, once its conditions are read: the words of a condition do not
// name it too.
#include <algorithm>

#include "agent/question_filters.hpp"

namespace velmora::agent {

void settle_measure(Reading& r, const Profile& p, const Question& q, const Match& group, Match& measure) {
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
  // "Which source brings the most hires": "source" named the split, not the Source Cost column.
  if (!measure.name.empty() && !group.name.empty()) {
    Words split;
    for (const auto& w : words_of(group.name)) split.insert(stem(w));
    bool only_split = true, all_said = true, any_said = false;
    for (const auto& w : words_of(measure.name)) {
      const std::string s = stem(w);
      if (generic_word(s)) continue;
      if (!has(figure_words, s)) all_said = false;
      else if (!split.count(s)) only_split = false;
      else any_said = true;
    }
    if (only_split && any_said && !all_said) {
      Words rest;
      for (const auto& w : figure_words)
        if (!split.count(stem(w))) rest.insert(w);
      measure = best_column(p, rest, ColumnKind::number);
    }
  }
  // "the most orders" counts them, beside an OrderTotal column the noun also names ("order total by
  // month" says the column's other word).
  if (!measure.name.empty()) {
    // A column named for the records alone ("Transactions", "Orders") holds their number per row,
    // and is the figure.
    bool by_records = true, other_word = false, generic = false;
    for (const auto& w : words_of(measure.name)) {
      const std::string s = stem(w);
      generic = generic || generic_word(s);
      if (generic_word(s)) other_word = other_word || has(r.words, s);
      else if (has(r.words, s)) by_records = by_records && (record_word(s) || r.source_words.count(s));
      else by_records = false;
    }
    if (by_records && !other_word && generic) {
      Words rest;
      for (const auto& w : r.words)
        if (!record_word(stem(w)) && !r.source_words.count(stem(w))) rest.insert(w);
      measure = best_column(p, rest, ColumnKind::number);
    }
  }
  // "Claim count by month": the claims counted, not the Claim Amount their noun names in part.
  if (!measure.name.empty() && (has(r.words, "count") || contains(r.lower, "how many") || contains(r.lower, "number of"))) {
    bool noun_only = true, all_said = true, any = false;
    for (const auto& w : words_of(measure.name)) {
      const std::string s = stem(w);
      if (generic_word(s)) continue;
      if (!has(figure_words, s)) all_said = false;
      else if (r.source_words.count(s) || record_word(s)) any = true;
      else noun_only = false;
    }
    if (noun_only && any && !all_said) measure = {};
  }
  // "late deliveries" are the records, not a DeliveryDays column they name in part; "units" beside
  // a Unit Price are a Quantity. (A head said as a participle, "Units Sold", is the column.)
  if (!measure.name.empty()) {
    std::vector<std::string> own;
    for (const auto& w : words_of(measure.name))
      if (!generic_word(stem(w))) own.push_back(stem(w));
    const bool participle = !own.empty() && (own.back().ends_with("ed") || own.back() == "sold");
    std::string plural_part;
    for (const auto& w : r.ordered)
      if (stem(w) != w && std::find(own.begin(), own.end(), stem(w)) != own.end()) plural_part = stem(w);
    if (own.size() > 1 && !has(r.words, own.back()) && !participle && !plural_part.empty()) {
      // The noun then names the records, as the table's own name would.
      r.source_words.insert(plural_part);
      Match other;
      for (const auto& c : p.columns)
        if (c.kind == ColumnKind::number && c.name != measure.name)
          if (int s = column_score(c.name, r.words); s > other.score) other = {c.name, s};
      measure = other;
    }
  }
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
      // "Orders with a unit price over 100" counts the orders; "total amount of deals over 100,000"
      // names its figure apart from the bound, and keeps it.
      static const Words bounds = {"over", "above", "under", "below", "than", "least", "most", "between", "exceeding"};
      bool said_with_bound = false;
      for (std::size_t i = 1; i < r.ordered.size(); ++i)
        if (bounds.count(r.ordered[i]) && column_score(f.column, Words{stem(r.ordered[i - 1])}) >= 2) said_with_bound = true;
      const bool records =
          said_with_bound && std::any_of(r.ordered.begin(), r.ordered.end(), [&](const std::string& w) {
            return record_word(stem(w)) || (r.source_words.count(stem(w)) && column_score(group.name, Words{stem(w)}) < 2);
          });
      // "Average score for responses with a score above 5": the figure is named apart from the bound.
      static const Words figures = {"average", "avg", "mean", "total", "sum", "median"};
      bool asked = false;
      for (std::size_t i = 0; i + 1 < r.ordered.size(); ++i)
        if (figures.count(r.ordered[i]) && column_score(f.column, Words{stem(r.ordered[i + 1])}) >= 2 &&
            std::find(r.used.begin(), r.used.end(), i + 1) == r.used.end())
          asked = true;
      if (asked && other.score == 0) continue;
      if (other.score > 0 || r.conditions.count(f.column) || records) measure = other;
    }
}

// A Transactions or Orders column, said: what "how many transactions" adds up.
bool is_records_column(const Reading& r, const Match& measure) {
  const auto own = words_of(measure.name);
  return own.size() == 1 && has(r.words, stem(own[0])) && has_any(Words{stem(own[0])}, {"order", "transaction", "entry"});
}

bool says_records(const Reading& r, const Match& group, bool records_column) {
  return (!records_column &&
          has_any(r.words, {"order", "transaction", "record", "row", "entry", "applicant", "application", "respondent"})) ||
         has_any(r.words, {"busiest", "quietest"}) ||
         std::any_of(r.source_words.begin(), r.source_words.end(),
                     [&](const std::string& w) { return has(r.words, w) && column_score(group.name, Words{w}) < 2; });
}

// "events" of a product_events table with an Event column: the records, unless split by ("events
// between March and May" is a period, not a split).
bool group_is_records(const Reading& r, const Match& group, bool ranking) {
  if (group.name.empty() || ranking || has_any(r.words, {"by", "per", "each", "across", "breakdown", "split"}) ||
      between_unread(r))
    return false;
  for (const auto& w : words_of(group.name))
    if (!generic_word(stem(w)) && !r.source_words.count(stem(w))) return false;
  return true;
}

bool between_unread(const Reading& r) {
  for (std::size_t i = 0; i < r.ordered.size(); ++i)
    if (r.ordered[i] == "between" && std::find(r.used.begin(), r.used.end(), i) == r.used.end()) return true;
  return false;
}

// "Logins this month vs last month": a value said as a plural noun names the records counted.
bool counts_values(const Reading& r, const Question& q) {
  // "expenses" of a ledger are its amounts, not its Expense records counted.
  static const Words money = {"payment", "refund", "fee", "tax", "charge", "deposit", "withdrawal", "credit", "debit"};
  return std::any_of(q.filters.begin(), q.filters.end(), [&](const Filter& f) {
    if (f.op != Filter::Op::in || f.values.size() != 1) return false;
    const std::string v = lower_case(f.values[0]);
    return has(r.words, v + "s") && !money.count(v) && !synonyms(v, "revenue") && !synonyms(v, "cost");
  });
}

// "bookings" of a bookings table names its records, not the BookingChannel column it shares a word
// with.
void settle_group(const Reading& r, const Profile& p, const Match& measure, Match& group) {
  // "the fuel cost per km": "fuel" is the Fuel Cost's word, not a split by Fuel Type.
  if (!group.name.empty() && !measure.name.empty()) {
    Words figure;
    bool figure_said = true;
    for (const auto& w : words_of(measure.name))
      if (!generic_word(stem(w))) figure.insert(stem(w)), figure_said = figure_said && has(r.words, stem(w));
    bool shared_only = figure_said, all_said = true, any = false;
    for (const auto& w : words_of(group.name)) {
      const std::string s = stem(w);
      if (generic_word(s)) continue;
      if (!has(r.words, s)) all_said = false;
      else if (!figure.count(s)) shared_only = false;
      else any = true;
    }
    if (shared_only && any && !all_said) group = {};
  }
  // A yes/no column ("Returned") is a condition; the split is another column the question names.
  for (const auto& c : p.columns)
    if (c.name == group.name && is_flag(c)) {
      group = {};
      for (const auto& other : p.columns)
        if (other.kind == ColumnKind::text && !is_flag(other) && !id_like(other, p.rows))
          if (int s = column_score(other.name, r.words); s > group.score) group = {other.name, s};
    }
  if (group.name.empty()) return;
  // "Number of events by plan": the column after "by" is the split, not the Event column the
  // table's noun also names.
  const auto group_words = words_of(group.name);
  for (std::size_t i = 0; i + 1 < r.ordered.size() && !group_words.empty(); ++i) {
    if (r.ordered[i] != "by" && r.ordered[i] != "per" && r.ordered[i] != "across") continue;
    const Match after = best_column(p, Words{stem(r.ordered[i + 1])}, ColumnKind::text);
    if (after.score >= 2 && after.name != group.name && column_score(group.name, Words{stem(r.ordered[i + 1])}) < 2 &&
        r.source_words.count(stem(group_words.back()))) {
      group = after;
      return;
    }
  }
  // Named in full ("campaigns" of a campaigns table with a Campaign column), it stays.
  bool full = true;
  for (const auto& w : words_of(group.name))
    if (!generic_word(stem(w))) full = full && has(r.words, stem(w));
  if (full) return;
  // Nor does "order" name an Order Status, "per order" being each record.
  Words rest;
  for (const auto& w : r.words)
    if (!r.source_words.count(stem(w)) && !record_word(stem(w))) rest.insert(w);
  if (column_score(group.name, rest) < 2) group = best_column(p, rest, ColumnKind::text);
}

// "Revenue year to date" over a table with no revenue column: a quantity's total would answer
// another question.
void refuse_missing_money(const Reading& r, const Profile& p, Question& q) {
  if (q.intent == Intent::unknown || q.measure.empty() || column_score(q.measure, Words{"revenue"}) > 0) return;
  bool said = false;
  for (std::size_t i = 0; i < r.ordered.size(); ++i)
    if (has_any(Words{stem(r.ordered[i])}, {"revenue", "sale", "income", "turnover"}) &&
        std::find(r.used.begin(), r.used.end(), i) == r.used.end() && column_score(q.measure, Words{stem(r.ordered[i])}) == 0)
      said = true;
  if (!said || std::any_of(p.columns.begin(), p.columns.end(), [](const Column& c) {
        return c.kind == ColumnKind::number && column_score(c.name, Words{"revenue"}) > 0;
      }))
    return;
  q.intent = Intent::unknown;
  q.reason = "has no revenue or sales column to add up";
}

bool refuse_unread_forms(const Reading& r, const Profile& p, std::size_t period_from, Question& q) {
  const auto& w = r.ordered;
  // "the days between invoice date and paid date": a span between two date columns is not read
  // yet, and the records it names would answer another question.
  auto date_named = [&](std::size_t from, std::size_t to) {
    Words said;
    for (std::size_t k = from; k < to && k < w.size(); ++k) said.insert(stem(w[k]));
    return std::count_if(p.columns.begin(), p.columns.end(),
                         [&](const Column& c) { return c.kind == ColumnKind::date && column_score(c.name, said) >= 3; });
  };
  for (std::size_t i = 0; i < w.size(); ++i)
    if (w[i] == "between")
      for (std::size_t j = i + 2; j < w.size(); ++j)
        if (w[j] == "and" && date_named(i + 1, j) == 1 && date_named(j + 1, w.size()) >= 1) {
          q.intent = Intent::unknown;
          q.reason = "can't yet work out the time between two date columns";
          return true;
        }
  // "Revenue in Prague excluding 2025": a period left out, which the periods read as the only one.
  static const Words negations = {"excluding", "exclude", "except", "without", "not"};
  for (std::size_t k = period_from; k < r.used.size(); ++k)
    if (std::size_t at = r.used[k]; at > 0 && negations.count(w[at - 1])) {
      q.intent = Intent::unknown;
      q.reason = "can't yet leave a period out; ask for the periods to keep";
      return true;
    }
  // "Revenue by number of bedrooms": a split by a number column, with nothing else to split by or
  // rank ("top 3 products by number of units" ranks the products).
  const bool other_split = best_column(p, r.words, ColumnKind::text).score >= 2 ||
                           has_any(r.words, {"top", "bottom", "highest", "lowest", "most", "least", "best", "worst"});
  for (std::size_t i = 0; i + 3 < w.size() && !other_split; ++i) {
    if (w[i] != "by" || w[i + 1] != "number" || w[i + 2] != "of") continue;
    const std::string word = stem(w[i + 3]);
    for (const auto& c : p.columns)
      if (c.kind == ColumnKind::number && column_score(c.name, Words{word}) >= 3) {
        q.intent = Intent::unknown;
        q.reason = "can't yet split the records by a number column such as " + c.name;
        return true;
      }
  }
  return false;
}

void read_per_record(const Reading& r, const Profile& p, Question& q) {
  // "Average events per user": the events counted per user and averaged, not a figure of theirs.
  bool per_group = false;
  for (std::size_t i = 0; i + 1 < r.ordered.size(); ++i)
    if (r.ordered[i] == "per" && !record_word(stem(r.ordered[i + 1])) && !r.source_words.count(stem(r.ordered[i + 1])))
      per_group = per_group || best_column(p, Words{stem(r.ordered[i + 1])}, ColumnKind::text).score >= 2;
  // "the average deal", "average order": each record's money figure, averaged.
  for (std::size_t i = 0; i + 1 < r.ordered.size() && !per_group; ++i)
    if (q.measure.empty() && (r.ordered[i] == "average" || r.ordered[i] == "avg") &&
        (record_word(stem(r.ordered[i + 1])) || r.source_words.count(stem(r.ordered[i + 1]))))
      q.measure = default_measure(p), q.agg = Agg::avg;
  if (contains(r.lower, "order value") || has(r.words, "aov")) {
    q.measure = default_measure(p);
    q.agg = Agg::avg;
  }
  // "Revenue per order", "units per transaction": each record's figure, averaged.
  for (std::size_t i = 0; i + 1 < r.ordered.size(); ++i)
    if (r.ordered[i] == "per" && q.per.empty() &&
        (stem(r.ordered[i + 1]) == "order" || stem(r.ordered[i + 1]) == "transaction" || stem(r.ordered[i + 1]) == "record" ||
         stem(r.ordered[i + 1]) == "purchase" || r.source_words.count(stem(r.ordered[i + 1])))) {
      if (q.measure.empty()) q.measure = default_measure(p);
      if (!q.measure.empty() && q.agg == Agg::sum) q.agg = Agg::avg;
    }
}

}  // namespace velmora::agent
