// Whether a question follows a figure over time, and at which grain: "the monthly trend",
// "revenue by quarter", "year over year", "QoQ".
#include "agent/question_filters.hpp"

namespace velmora::agent {

bool asks_trend(const Reading& r) {
  const Words& words = r.words;
  const std::string& lower = r.lower;
  if (has_any(words, {"trend",    "monthly", "weekly",  "daily",  "quarterly", "yearly",  "annual",     "growth",
                      "grow",     "grew",    "growing", "evolve", "evolution", "develop", "timeline",   "seasonality",
                      "seasonal", "change",  "changed", "recent", "recently",  "lately",  "increasing", "decreasing",
                      "rising",   "falling", "mom",     "wow",    "qoq",       "yoy"}))
    return true;
  for (const char* phrase : {"over time", "going up", "going down"})
    if (contains(lower, phrase)) return true;
  for (const char* grain : {"day", "week", "month", "quarter", "year"}) {
    const std::string g = grain;
    if (contains(lower, ("by " + g).c_str()) || contains(lower, ("per " + g).c_str()) || contains_words(lower, "each " + g) ||
        contains(lower, (g + " over " + g).c_str()))
      return true;
  }
  return false;
}

void read_grain(const Reading& r, Question& q) {
  const Words& words = r.words;
  const std::string& lower = r.lower;
  q.changes = has_any(words, {"growth", "rate", "mom", "wow", "qoq", "yoy"});
  for (const char* grain : {"day", "week", "month", "quarter", "year"})
    if (contains(lower, (std::string(grain) + " over " + grain).c_str())) q.changes = true;
  if (has_any(words, {"daily", "day"})) q.grain = Grain::day;
  if (has_any(words, {"weekly", "week", "wow"})) q.grain = Grain::week;
  if (has_any(words, {"mom"})) q.grain = Grain::month;
  if (has_any(words, {"quarterly", "quarter", "qoq"})) q.grain = Grain::quarter;
  if (has_any(words, {"yearly", "annual", "year", "yoy"}) && !has_any(words, {"month", "monthly", "mom"})) q.grain = Grain::year;
}

}  // namespace velmora::agent
