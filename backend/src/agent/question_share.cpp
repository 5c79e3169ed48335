// "What share of revenue comes from Online?", "what percent of orders are over $1,000": a part
// of the whole, read as the value's column split or as the figure against the same without bounds.
#include <algorithm>

#include "agent/question_filters.hpp"

namespace velmora::agent {

std::optional<std::string> share_of_records(const Reading& r, const Profile& p) {
  static const Words leads = {"share", "proportion", "percent", "percentage", "fraction"};
  static const Words skip = {"the", "our", "my", "all", "of"};
  const auto& w = r.ordered;
  for (std::size_t i = 0; i + 1 < w.size(); ++i) {
    if (!leads.count(w[i]) || w[i + 1] != "of") continue;
    std::size_t at = i + 2;
    while (at < w.size() && skip.count(w[at])) ++at;
    if (at >= w.size()) return std::nullopt;
    const std::string noun = stem(w[at]);
    if (record_word(noun) || r.source_words.count(noun)) return std::string();
    for (const auto& c : p.columns)
      if (c.kind == ColumnKind::text && column_score(c.name, Words{noun}) >= 2) return c.name;
    return std::nullopt;
  }
  return std::nullopt;
}

// The value's column is split and the value's row leads; any other condition still narrows the
// whole. With more than one value named, the share is of the one after "from" ("of North's
// revenue, from Online"); without that it is not clear which, and it is said so.
bool read_share(const Reading& r, const Profile& p, bool counts, Question& q) {
  // "What percentage of customers are on Enterprise": customers counted, not split by.
  if (auto of = share_of_records(r, p)) {
    // "Percentage of users on the free plan" where each user has many records: a share of the
    // different users, which the records' share is not.
    for (const auto& c : p.columns)
      if (!of->empty() && c.name == *of && c.distinct < p.rows && (q.measure.empty() || column_score(q.measure, r.words) < 2) &&
          std::none_of(q.filters.begin(), q.filters.end(), [&](const Filter& f) { return f.column == *of; })) {
        q.intent = Intent::unknown;
        q.reason = "can't yet give a share of the different " + phrase(*of) + " values, only of the records";
        return true;
      }
    counts = true;
    // "Share of bookings by channel": the bookings counted per channel.
    if (of->empty() && !q.group.empty() && q.measure.empty()) q.agg = Agg::count;
    // "What percentage of orders ...": the orders counted, not an Order Total the noun also names,
    // unless the figure is named by words of its own.
    if (of->empty() && !q.measure.empty()) {
      Words rest;
      for (std::size_t i = 0; i < r.ordered.size(); ++i)
        if (std::find(r.used.begin(), r.used.end(), i) == r.used.end() &&
            (!record_word(stem(r.ordered[i])) || whole_column_named(p, stem(r.ordered[i]))) &&
            !r.source_words.count(stem(r.ordered[i])))
          rest.insert(stem(r.ordered[i]));
      if (column_score(q.measure, rest) < 2) q.measure.clear();
    }
    if (!of->empty() && *of == q.group &&
        std::any_of(q.filters.begin(), q.filters.end(), [&](const Filter& f) { return f.op == Filter::Op::in; }))
      q.group.clear();
  }
  // Several values named together are split side by side by then; as a share they are one part.
  auto several_of = [&](const std::string& column) {
    return std::any_of(q.filters.begin(), q.filters.end(),
                       [&](const Filter& f) { return f.op == Filter::Op::in && f.values.size() > 1 && f.column == column; });
  };
  // "the cancellation rate" is of the records; its "rate" named no column.
  if (!r.flag_rate.empty()) {
    counts = true;
    q.measure.clear();
  }
  if ((!has_any(r.words, {"share", "proportion", "percent", "percentage", "fraction"}) && r.flag_rate.empty()) ||
      (!q.group.empty() && !several_of(q.group)) || !q.per.empty() || (q.agg != Agg::sum && q.agg != Agg::count))
    return false;
  // The parts it could be: each single named value, and the number bounds together (kBounds).
  constexpr std::size_t kBounds = static_cast<std::size_t>(-1);
  std::vector<std::size_t> parts;
  bool bounded = false;
  // A condition naming several values ("High or Urgent") is one part: their records together.
  for (std::size_t i = 0; i < q.filters.size(); ++i) {
    if (q.filters[i].op == Filter::Op::in) parts.push_back(i);
    bounded = bounded || is_bound(q.filters[i]);
  }
  if (bounded) parts.push_back(kBounds);
  if (parts.empty()) return false;
  if (parts.size() > 1) {
    // The part is named after "from" ("comes from Online") or after the verb ("are still open").
    std::size_t from = std::string::npos;
    for (const char* marker : {" from ", " are ", " is ", " were ", " was "}) {
      auto at = r.lower.find(marker);
      if (at != std::string::npos && (from == std::string::npos || at > from)) from = at;
    }
    auto after_from = [&](const std::string& text) {
      return from != std::string::npos && r.lower.find(text, from) != std::string::npos;
    };
    std::vector<std::size_t> after;
    for (auto i : parts) {
      bool said = false;
      if (i == kBounds)
        for (const char* w : {" over ", " under ", " above ", " below ", " more than ", " less than ", " greater than ",
                              " fewer than ", " at least ", " at most ", " between ", " exceeding "})
          said = said || after_from(w);
      else said = after_from(lower_case(q.filters[i].values[0]));
      if (said) after.push_back(i);
    }
    if (after.size() != 1) {
      auto name = [&](std::size_t i) { return i == kBounds ? std::string("a number bound") : q.filters[i].values[0]; };
      q.intent = Intent::unknown;
      q.reason = "has both " + name(parts[0]) + " and " + name(parts[1]) + ", so I can't tell whose share of the whole to give";
      return true;
    }
    parts = after;
  }
  // "What percentage of tickets got a satisfaction below 3?": the tickets, not their satisfaction.
  if (counts && parts[0] == kBounds &&
      std::any_of(q.filters.begin(), q.filters.end(), [&](const Filter& f) { return is_bound(f) && f.column == q.measure; }))
    q.measure.clear();
  if (q.measure.empty() && !counts) q.measure = default_measure(p);
  if (q.measure.empty()) q.agg = Agg::count;
  const bool flag = parts[0] != kBounds && std::any_of(p.columns.begin(), p.columns.end(), [&](const Column& c) {
                      return c.name == q.filters[parts[0]].column && is_flag(c);
                    });
  if (parts[0] == kBounds || q.filters[parts[0]].values.size() > 1 || flag) {
    // "What percent of orders are over $1,000?": the bounded figure against the same without them.
    q.share_of_whole = true;
    if (parts[0] != kBounds) q.share_column = q.filters[parts[0]].column;
    if (q.group == q.share_column) q.group.clear();
    q.intent = q.measure.empty() || q.agg == Agg::count ? Intent::count_rows : Intent::total;
    if (q.intent == Intent::count_rows) q.measure.clear();
    return true;
  }
  auto named = q.filters.begin() + static_cast<std::ptrdiff_t>(parts[0]);
  q.group = named->column;
  q.share_of = named->values[0];
  q.filters.erase(named);
  q.intent = Intent::group_agg;
  return true;
}

}  // namespace velmora::agent
