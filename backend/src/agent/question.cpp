#include "agent/question.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "agent/question_filters.hpp"
#include "agent/question_time.hpp"

namespace velmora::agent {

namespace {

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

// The kind of answer the words ask for, with the columns it needs.
void read_shape(const Reading& r, const Profile& p, const Match& group, const Match& measure, const std::string& any_date,
                Question& q) {
  const Words& words = r.words;
  const std::string& lower = r.lower;
  const bool grouped = has_any(words, {"by", "per", "each", "across", "breakdown", "split"}) || between_unread(r);
  const bool ranking =
      has_any(words, {"top", "best", "highest", "most", "largest", "biggest", "leading", "lowest", "least", "worst", "bottom",
                      "smallest", "fewest", "rank", "ranking", "fastest", "slowest", "busiest", "quietest"});
  const bool counting = contains(lower, "how many") || has_any(words, {"count"}) || contains(lower, "number of");
  const bool summary = has_any(words, {"summarise", "summarize", "summary", "overview", "describe", "profile", "report",
                                       "briefing", "highlight", "investigate", "analyse", "analyze", "analysis", "examine"}) ||
                       contains(lower, "tell me about") || contains(lower, "what is in") || contains(lower, "what's in") ||
                       contains(lower, "what data") || contains(lower, "what happened") || contains(lower, "the numbers for") ||
                       contains(lower, "the figures for") ||
                       (has_any(words, {"stats", "statistics", "kpis", "kpi"}) && group.name.empty() && measure.name.empty());
  const bool trend = asks_trend(r);
  // "Sales" read as a value ("employees in Sales") names a department, not revenue.
  bool money_said = false;
  for (std::size_t i = 0; i < r.ordered.size(); ++i)
    if (has_any(Words{stem(r.ordered[i])}, {"revenue", "sale", "sold", "income"}) &&
        std::find(r.used.begin(), r.used.end(), i) == r.used.end())
      money_said = true;

  // "Which month had the most orders?", "the order trend": the records are what is counted,
  // when no figure is named.
  const bool measure_is_records = is_records_column(r, measure);
  const bool names_records = says_records(r, group, measure_is_records) && !money_said;
  const bool noun_group = group_is_records(r, group, ranking);
  const bool values_counted = measure.name.empty() && counts_values(r, q);
  // "Hires by year" over a Hire Date: the records counted by the date their event names.
  bool counts_event = values_counted;
  for (const auto& w : words_of(any_date))
    if (measure.name.empty() && w.size() > 2 && stem(w) != "date" && stem(w) != "day" && stem(w) != "time" &&
        !generic_word(stem(w)) && has(words, stem(w)))
      counts_event = true;
  if (q.named_rate.empty()) q.measure = measure.name;
  q.group = group.name;
  read_pair(r, q);
  // Several values of one column named together are compared side by side.
  // "paid vs free students": the values compared, not the students.
  for (const auto& f : q.filters)
    if (f.op == Filter::Op::in && f.values.size() > 1 && (q.group.empty() || (!grouped && !ranking))) q.group = f.column;
  // Derived measures: "revenue per unit", "average order value".
  // The divisor is the column "per" names best: "per session" is Sessions, not Avg Session Duration.
  // "per order", "per shipment" is each record, averaged below, not an OrderTotal column.
  for (std::size_t i = 0, best = 1; i + 1 < r.ordered.size() && q.named_rate.empty(); ++i)
    if (r.ordered[i] == "per" && ((!record_word(stem(r.ordered[i + 1])) && !r.source_words.count(stem(r.ordered[i + 1]))) ||
                                  whole_column_named(p, stem(r.ordered[i + 1]))))
      for (const auto& c : p.columns)
        if (int s = column_score(c.name, Words{stem(r.ordered[i + 1])});
            c.kind == ColumnKind::number && s > static_cast<int>(best))
          q.per = c.name, best = static_cast<std::size_t>(s);
  if (!q.per.empty()) {
    // "Cost per click": the figure is the other number column the question names, when the one
    // it names best is the divisor.
    if (q.measure == q.per) {
      Match other;
      for (const auto& c : p.columns)
        if (c.kind == ColumnKind::number && c.name != q.per)
          if (int s = column_score(c.name, words); s > other.score) other = {c.name, s};
      q.measure = other.name;
    }
    if (q.measure.empty())
      for (const auto& c : p.columns)
        if (c.kind == ColumnKind::number && c.name != q.per && q.measure.empty() && c.name == default_measure(p))
          q.measure = c.name;
    if (q.measure.empty() || q.measure == q.per) {
      q.intent = Intent::unknown;
      q.reason = "has no second figure to divide by " + q.per;
      return;
    }
  }
  read_per_record(r, p, q);
  // A question back to the user is better than a figure of all rows when the thing to count is
  // not in the data: "how many customers" without a customer column.
  bool counts_records = false, counts_measure = false;  // "how many units": the Quantity added up
  if (counting) {
    static const Words record_words = {"order", "record", "row", "transaction", "sale", "entry", "line", "time", "item", "deal"};
    for (std::size_t i = 0; i + 2 < r.ordered.size() + 1; ++i) {
      bool lead = (r.ordered[i] == "how" && i + 1 < r.ordered.size() && r.ordered[i + 1] == "many") ||
                  (r.ordered[i] == "number" && i + 1 < r.ordered.size() && r.ordered[i + 1] == "of");
      if (!lead || i + 2 >= r.ordered.size()) continue;
      std::size_t at = i + 2;
      const std::string noun = stem(r.ordered[at]);
      if ((record_words.count(noun) && !(measure_is_records && stem(words_of(measure.name)[0]) == noun)) ||
          r.source_words.count(noun))
        counts_records = true;
      else if (column_score(measure.name, Words{noun}) >= 1) counts_measure = true;
      bool placed = std::find(r.used.begin(), r.used.end(), at) != r.used.end() || record_words.count(noun) ||
                    r.source_words.count(noun) || column_score(group.name, Words{noun}) >= 1 ||
                    column_score(measure.name, Words{noun}) >= 1 || known_word(noun);
      for (const auto& c : p.columns)
        if (column_score(c.name, Words{noun}) >= 2) placed = true;
      if (!placed) {
        q.intent = Intent::unknown;
        q.reason = "has no " + noun + " column, so I can't count " + r.ordered[at];
        return;
      }
    }
  }
  if (!q.unread.empty() && !summary) return;
  if (!r.flag_rate.empty() && !q.group.empty()) {
    q.intent = Intent::unknown;
    q.reason = "can't yet give the share of each " + q.group + "'s records with " + r.flag_rate +
               "; ask for the share overall, or the number by " + q.group;
    return;
  }
  if (read_share(r, p, counting || names_records, q)) return;
  if (read_weekday(r, p, any_date, ranking, counting || names_records, q)) return;
  // "Why did revenue drop in March?", "What should I do to grow online sales?"
  const bool why = has(words, "why") || contains(lower, "what drove") || contains(lower, "caused") ||
                   contains(lower, "explain the") || contains(lower, "reason for") || contains(lower, "behind the");
  const bool moved =
      has_any(words, {"change",    "changed",  "drop",      "dropped", "fall",     "fell",      "rise",  "rose",   "increase",
                      "increased", "decrease", "decreased", "decline", "declined", "grow",      "grew",  "up",     "down",
                      "jump",      "jumped",   "dip",       "dipped",  "spike",    "spiked",    "lower", "higher", "growing",
                      "improve",   "improved", "improving", "worsen",  "worsened", "declining", "growth"});
  const bool asks_advice = contains(lower, "should i") || contains(lower, "should we") || contains(lower, "what can we do") ||
                           contains(lower, "what can i do") || contains(lower, "how can we") || contains(lower, "how can i") ||
                           has_any(words, {"advice", "advise", "recommend", "recommendation", "suggest", "suggestion"});
  // "Which channel grew the most?": the segments of that column ranked by their change.
  const bool ranked_change = ranking && moved && !q.group.empty();
  if (ranked_change)
    q.ascending = has_any(
        words, {"fell", "fall", "drop", "dropped", "decline", "declined", "decrease", "decreased", "shrank",   "shrink",
                "lost", "lose", "down", "dip",     "dipped",  "lower",    "slowest",  "worsen",    "worsened", "declining"});
  if ((why && moved) || asks_advice || ranked_change) {
    q.intent = any_date.empty() ? Intent::unknown : (why && moved) || ranked_change ? Intent::explain : Intent::advice;
    if (any_date.empty()) q.reason = "has no date column to see what changed over time";
    q.date = any_date;
    if (q.measure.empty()) q.measure = default_measure(p);
    if (q.measure.empty()) q.agg = Agg::count;
    return;
  }
  // "Which month had the highest revenue": the series, then the period that tops it.
  for (const auto& [word, grain] : std::vector<std::pair<std::string, Grain>>{{"day", Grain::day},
                                                                              {"week", Grain::week},
                                                                              {"month", Grain::month},
                                                                              {"quarter", Grain::quarter},
                                                                              {"year", Grain::year}})
    if (ranking &&
        (ranks_periods(r.ordered, word) || contains_words(lower, "which " + word) || contains_words(lower, "what " + word) ||
         contains_words(lower, "best " + word) || contains_words(lower, "worst " + word) ||
         contains_words(lower, "strongest " + word) || contains_words(lower, "weakest " + word)) &&
        !any_date.empty()) {
      q.intent = Intent::trend;
      q.best_period = true;
      q.grain = grain;
      q.date = any_date;
      if (q.measure.empty() && !counting && !names_records && !counts_event) q.measure = default_measure(p);
      if (q.measure.empty()) q.agg = Agg::count;
      return;
    }
  if (q.periods.size() >= 2) {
    q.intent = any_date.empty() ? Intent::unknown : Intent::compare_periods;
    if (any_date.empty()) q.reason = "has no date column to compare periods by";
    q.date = any_date;
    if (q.measure.empty() && !counting && !names_records && !counts_event) q.measure = default_measure(p);
    if (q.measure.empty()) q.agg = Agg::count;
    return;
  }
  // "the top values and counts for Region": counts per value.
  if (counting && ranking && !q.group.empty() && measure.score < 2) {
    q.intent = Intent::top_values;
    q.agg = Agg::count;
    if (q.limit == 0) q.limit = 5;
    return;
  }
  if (read_rate(r, any_date, counting || names_records, p, q)) return;
  if (trend) {
    q.intent = Intent::trend;
    q.date = any_date;
    if (q.measure.empty() && !counting && !names_records && !counts_event) q.measure = default_measure(p);
    if (q.measure.empty()) q.agg = Agg::count;
    read_grain(r, q);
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
  if (counting && (measure.score >= 2 || counts_measure) && !counts_records) {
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
    if (!q.group.empty() && (grouped || q.difference)) {
      q.intent = q.difference ? Intent::group_agg : Intent::top_values;
      q.agg = Agg::count;
    } else if (!q.group.empty() && group.score >= 2 &&
               !(noun_group &&
                 std::any_of(q.filters.begin(), q.filters.end(), [&](const Filter& f) { return f.column == q.group; }))) {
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
      bool records = names_records || (has_any(words, {"common", "frequent", "often", "popular"}) && !money_said);
      if (records) q.agg = Agg::count;
      else q.measure = default_measure(p);
      if (q.measure.empty()) q.agg = Agg::count;
    }
    if (q.intent == Intent::top_values && q.limit == 0) q.limit = 5;
    return;
  }
  if ((has_any(words, {"compare", "comparison", "versus", "vs", "performance", "perform", "doing"}) || q.difference ||
       !q.ratio.empty()) &&
      (q.filters.empty() || !q.group.empty())) {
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
  // "Which customers have overdue invoices?": every one of them, largest first, not a top five.
  if (!q.group.empty() && group.score >= 2 && noun_group) {
    q.group.clear();
    q.intent = Intent::count_rows;
    return;
  }
  if (!q.group.empty() && group.score >= 2) {
    q.intent = q.limit > 0 ? Intent::top_values : Intent::group_agg;
    q.measure = default_measure(p);
    if (q.measure.empty()) q.agg = Agg::count;
    return;
  }
  // "Orders in the North": the orders counted, unless money is asked about.
  if (names_records && !q.filters.empty() && !ranking && !contains(lower, "how much")) {
    q.intent = Intent::count_rows;
    return;
  }
  if (has_any(words, {"revenue", "sale", "income", "turnover"}) || contains(lower, "how much") || !q.filters.empty()) {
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
  if (read_purpose(r, profiles, q)) return q;
  correct_spelling(r, sources, profiles, q);
  pick_source(r, sources, profiles, q);
  const Profile& p = profiles[q.source];
  if (auto parts = question_parts(text, p); parts.size() >= 2) {
    q.intent = Intent::unknown;
    q.reason = "can answer one question at a time, and this message asks " + std::to_string(parts.size()) + ": \"" + parts[0] +
               "\" and \"" + parts[1] + (parts.size() > 2 ? "\" and more" : "\"") + "; ask them one by one";
    return q;
  }
  Match group = best_column(p, r.words, ColumnKind::text);
  read_within(r, p, group, q);
  Match measure = best_column(p, r.words, ColumnKind::number);
  Match date = pick_date(r, p);
  std::string any_date = date.name;
  if (any_date.empty())
    for (const auto& c : p.columns)
      if (c.kind == ColumnKind::date) {
        any_date = c.name;
        break;
      }
  Words name_words;
  for (auto& w : words_of(sources[q.source].name)) {
    name_words.insert(w);
    if (!generic_word(stem(w)) && w.size() > 2) r.source_words.insert(stem(w));
  }
  settle_group(r, p, measure, group);
  std::string group_name = group.name;
  read_filters(r, p, group_name, measure.name, q);
  if (group_name != group.name) group = {group_name, group_name.empty() ? 0 : 3};
  if (!r.refusal.empty()) {
    q.intent = Intent::unknown;
    q.reason = r.refusal;
    return q;
  }
  settle_measure(r, p, q, group, measure);
  const std::size_t before_periods = r.used.size();
  q.periods = read_periods(r.ordered, r.lower, name_words, r.used);
  if (refuse_unread_forms(r, p, before_periods, q)) return q;
  if (!q.periods.empty()) q.date = any_date;
  read_aggregation(r, q);
  if (read_named_rate(r, p, q)) return q;
  q.unread = unread_words(r, &p, sources[q.source].name);
  for (auto& n : stray_numbers(r, name_words)) q.unread.push_back(n);
  for (auto& n : stray_negations(r)) q.unread.push_back(n);
  read_shape(r, p, group, measure, any_date, q);
  if (q.intent == Intent::top_values && asks_every(r)) q.limit = 0;
  read_distinct(r, p, q);
  read_having(r, p, q);
  read_record(r, p, q);
  read_score(r, q);
  read_speed(r, p, q);
  read_also(r, p, q);
  refuse_rate_forms(q);
  refuse_missing_money(r, p, q);
  // "The average revenue of the top 10 orders": a figure over the records ranked is not read yet,
  // and the figure over all of them would answer another question.
  if (q.limit > 0 && !q.record && (q.intent == Intent::total || q.intent == Intent::count_rows)) {
    q.intent = Intent::unknown;
    const std::string n = std::to_string(q.limit);
    q.reason = contains(r.lower, ("top " + n + "%").c_str()) || contains(r.lower, ("top " + n + " %").c_str())
                   ? "can't yet pick out the top " + n + "% of the records"
                   : "can't yet work out a figure over the top " + n + " records alone";
  }
  if (!q.unread.empty() && q.reason.empty() && q.intent != Intent::summary && q.intent != Intent::context) {
    // A figure for a question it did not fully read would answer a different question.
    q.intent = Intent::unknown;
    q.reason = "has nothing I can match to ";
    for (std::size_t i = 0; i < q.unread.size(); ++i)
      q.reason += (i ? (i + 1 == q.unread.size() ? " or " : ", ") : "") + std::string("\"") + q.unread[i] + "\"";
  }
  if (q.intent == Intent::unknown && q.reason.empty())
    q.reason = date.score > 0 && has_any(r.words, {"time", "long", "duration", "days"})
                   ? "can't yet work out durations from dates such as " + date.name
                   : "names no figure I can tell how to work out";
  if (!q.periods.empty() && any_date.empty() && q.intent != Intent::unknown) {
    q.intent = Intent::unknown;
    q.reason = "has no date column to narrow to a period";
  }
  return q;
}

}  // namespace velmora::agent
