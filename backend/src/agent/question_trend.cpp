// Whether a question follows a figure over time, and at which grain: "the monthly trend",
// "revenue by quarter", "year over year", "QoQ".
#include "agent/question_filters.hpp"

namespace velmora::agent {

// Works out the time side of a question from its words: whether it asks for a series, which date
// column it is about, at which grain, and whether it wants an average per period. asks_trend and
// pick_date only report what they find, while read_grain and read_rate write into the Question.
// Those two look at q.agg, and read_rate also at q.group and q.per, so these must be filled in
// before the calls. A question that can't be answered is marked by setting q.intent to unknown
// together with a q.reason.
bool asks_trend(const Reading& r) {
  const Words& words = r.words;
  const std::string& lower = r.lower;
  if (has_any(words,
              {"trend",   "monthly", "weekly",   "daily",      "quarterly",  "yearly",     "annual",      "growth",   "grow",
               "grew",    "growing", "evolve",   "evolution",  "develop",    "timeline",   "seasonality", "seasonal", "change",
               "changed", "recent",  "recently", "lately",     "increasing", "decreasing", "rising",      "falling",  "mom",
               "wow",     "qoq",     "yoy",      "cumulative", "running",    "accumulated"}))
    return true;
  // "in each of the last 3 months": one figure per month of the period.
  if (contains(lower, "each of the"))
    for (const char* grain : {"day", "week", "month", "quarter", "year"})
      if (has(words, grain)) return true;
  for (const char* phrase : {"over time", "going up", "going down"})
    if (contains(lower, phrase)) return true;
  // "by ship month": a date column's word between.
  const auto& w = r.ordered;
  // Starts at the third word because the test looks two back: in "by ship month" w[i - 2] is "by"
  // and w[i] is "month", whatever stands between.
  for (std::size_t i = 2; i < w.size(); ++i)
    if ((w[i - 2] == "by" || w[i - 2] == "per" || w[i - 2] == "each") &&
        (w[i] == "day" || w[i] == "week" || w[i] == "month" || w[i] == "quarter" || w[i] == "year"))
      return true;
  // "each" is matched as a whole word, since a plain search for "each day" would also hit "beach
  // day". The plain searches for "by" and "per" let plurals such as "by months" through.
  for (const char* grain : {"day", "week", "month", "quarter", "year"}) {
    const std::string g = grain;
    if (contains(lower, ("by " + g).c_str()) || contains(lower, ("per " + g).c_str()) || contains_words(lower, "each " + g) ||
        contains(lower, (g + " over " + g).c_str()))
      return true;
  }
  return false;
}

// Later rules override earlier ones, and the score records how firm the choice is. With no match
// the name comes back empty and the score 0.
Match pick_date(const Reading& r, const Profile& p) {
  Match date = best_column(p, r.words, ColumnKind::date);
  // "orders shipped in March": the verb names the date ("Ship Date") more closely than the noun.
  Words roots;
  // The three cuts cover the ways a past tense is formed: "closed" gives "close", "ordered" gives
  // "order" and "shipped" gives "ship". Wrong cuts such as "shippe" are harmless unless a column
  // bears that word.
  for (const auto& w : r.ordered)
    if (w.size() > 4 && w.ends_with("ed"))
      for (std::size_t cut : {1, 2, 3}) roots.insert(w.substr(0, w.size() - cut));
  // A score of 2 takes one of the column's own words; a mere synonym scores 1 and does not
  // displace the noun's column.
  if (Match verb = best_column(p, roots, ColumnKind::date); verb.score >= 2) date = verb;
  // "churned in 2023" is dated by an End Date, "joined in 2023" by a Start Date.
  static const std::vector<std::pair<Words, Words>> events = {
      {{"churned", "churn", "cancelled", "canceled", "ended", "left", "quit", "terminated", "expired", "lapsed"},
       {"end", "cancel", "cancellation", "churn", "termination", "expiry", "expiration", "exit"}},
      {{"joined", "signed", "started", "began", "new", "subscribed", "onboarded"},
       {"start", "signup", "join", "begin", "subscription", "created", "onboarding"}}};
  // Setting the score to 3 also closes the rule, so the first fitting column wins and a column
  // already at 3 or more is kept. For "churned in 2023", "End Date" matches through "end".
  for (const auto& [verbs, names] : events)
    if (std::any_of(r.ordered.begin(), r.ordered.end(), [&](const std::string& w) { return verbs.count(w) > 0; }))
      for (const auto& c : p.columns)
        if (c.kind == ColumnKind::date && date.score < 3)
          for (const auto& w : words_of(c.name))
            if (names.count(stem(w))) date = {c.name, 3};
  // A date column named in full ("by ship date") is the one meant.
  for (const auto& c : p.columns) {
    // Rebuilt from its words so that "ShipDate" or "ship_date" is found as "ship date".
    std::string name;
    for (const auto& w : words_of(c.name)) name += (name.empty() ? "" : " ") + w;
    if (c.kind == ColumnKind::date && !name.empty() && contains_words(r.lower, name)) date = {c.name, 9};
  }
  return date;
}

// Each grain rule below may overwrite the one before, so their order is the precedence. If none
// applies, q.grain keeps the value it came with.
void read_grain(const Reading& r, Question& q) {
  const Words& words = r.words;
  const std::string& lower = r.lower;
  q.changes = has_any(words, {"growth", "rate", "mom", "wow", "qoq", "yoy"});
  q.cumulative = has_any(words, {"cumulative", "running", "accumulated"});
  q.leader_each = has_any(words, {"highest", "most", "best", "top", "lowest", "least", "worst", "leading", "biggest"}) &&
                  (contains(lower, "each") || contains(lower, "every") || contains(lower, "per "));
  // A running total of averages or medians adds up nothing.
  if (q.cumulative && q.agg != Agg::sum && q.agg != Agg::count) {
    // There is no early return: the grain is still read after the refusal.
    q.intent = Intent::unknown;
    q.reason = "can only keep a running total of totals and counts";
  }
  for (const char* grain : {"day", "week", "month", "quarter", "year"})
    if (contains(lower, (std::string(grain) + " over " + grain).c_str())) q.changes = true;
  // From fine to coarse, so the coarser unit wins here: "day" and "week" together give week until
  // the more explicit rules below have their say.
  if (has_any(words, {"daily", "day"})) q.grain = Grain::day;
  if (has_any(words, {"weekly", "week", "wow"})) q.grain = Grain::week;
  if (has_any(words, {"mom"})) q.grain = Grain::month;
  if (has_any(words, {"quarterly", "quarter", "qoq"})) q.grain = Grain::quarter;
  // The year gives way to a month word, as in "monthly revenue this year", where it is the span.
  if (has_any(words, {"yearly", "annual", "year", "yoy"}) && !has_any(words, {"month", "monthly", "mom"})) q.grain = Grain::year;
  // "per day for the last 2 weeks": the grain said as such, not the unit of the span.
  static const std::vector<std::pair<std::string, Grain>> grains = {
      {"day", Grain::day}, {"week", Grain::week}, {"month", Grain::month}, {"quarter", Grain::quarter}, {"year", Grain::year}};
  const auto& w = r.ordered;
  for (std::size_t i = 0; i + 1 < w.size(); ++i)
    for (const auto& [word, g] : grains)
      if ((w[i] == "per" || w[i] == "by" || w[i] == "each" || w[i] == "every") && stem(w[i + 1]) == word) q.grain = g;
  // The adjectives come last and win: "daily revenue this week" was set to week above and becomes
  // day again.
  for (const auto& [word, g] : std::vector<std::pair<std::string, Grain>>{
           {"daily", Grain::day}, {"weekly", Grain::week}, {"monthly", Grain::month}, {"quarterly", Grain::quarter}})
    if (has(words, word)) q.grain = g;
}

// Turns "average revenue per day" into a total with a rate of one day. True means the question is
// settled, even when by a refusal; false means it is no rate and, as every false return comes
// before the first write, q is unchanged.
bool read_rate(const Reading& r, const std::string& date, bool counts, const Profile& p, Question& q) {
  if (q.agg != Agg::avg || date.empty() || !q.group.empty() || !q.per.empty() ||
      has_any(r.words, {"by", "each", "trend", "develop", "evolve", "aov"}) || contains(r.lower, "over time") ||
      contains(r.lower, "order value") || contains(r.lower, "per order") || contains(r.lower, "per transaction") ||
      contains(r.lower, "per record"))
    return false;
  static const std::vector<std::pair<std::string, Grain>> grains = {
      {"day", Grain::day}, {"week", Grain::week}, {"month", Grain::month}, {"quarter", Grain::quarter}, {"year", Grain::year}};
  static const std::vector<std::pair<std::string, Grain>> adjectives = {{"daily", Grain::day},     {"weekly", Grain::week},
                                                                        {"monthly", Grain::month}, {"quarterly", Grain::quarter},
                                                                        {"yearly", Grain::year},   {"annual", Grain::year}};
  std::optional<Grain> grain;
  for (std::size_t i = 0; i + 1 < r.ordered.size(); ++i)
    for (const auto& [word, g] : grains)
      if (r.ordered[i] == "per" && stem(r.ordered[i + 1]) == word) grain = g;
  // An adjective overrides a grain found after "per".
  for (const auto& [word, g] : adjectives)
    if (has(r.words, word)) grain = g;
  if (!grain) return false;
  // "per store per day": a figure per day of each store, which this does not split.
  for (std::size_t i = 0; i + 1 < r.ordered.size(); ++i)
    if (r.ordered[i] == "per" &&
        std::none_of(grains.begin(), grains.end(), [&](const auto& g) { return g.first == stem(r.ordered[i + 1]); })) {
      // One "per" followed by something other than a period is enough, so "average daily revenue
      // per store" is refused too.
      q.intent = Intent::unknown;
      q.reason = "can't yet give a figure per " + r.ordered[i + 1] + " and per period at once";
      return true;
    }
  q.rate = grain;
  q.date = date;
  // The measure must be settled first, as the aggregation and the intent both follow from whether
  // it is empty.
  if (q.measure.empty() && !counts) q.measure = default_measure(p);
  q.agg = q.measure.empty() ? Agg::count : Agg::sum;
  q.intent = q.measure.empty() ? Intent::count_rows : Intent::total;
  return true;
}

}  // namespace velmora::agent
