// How a question aggregates: the average, median, a percentile, the lowest first, how many.
#include "agent/question_filters.hpp"

namespace velmora::agent {

// How to aggregate, in which order, and how many.
void read_aggregation(const Reading& r, Question& q) {
  const Words& words = r.words;
  const std::vector<std::string>& ordered = r.ordered;
  // "above the average revenue" is a bound, read already; the average is asked for only elsewhere.
  bool average = false;
  for (std::size_t i = 0; i < ordered.size(); ++i)
    if ((ordered[i] == "average" || ordered[i] == "avg" || ordered[i] == "mean" || ordered[i] == "typical") &&
        std::find(r.used.begin(), r.used.end(), i) == r.used.end())
      average = true;
  if (average) q.agg = Agg::avg;
  if (has_any(words, {"median", "middle"})) q.agg = Agg::median;
  if (has_any(words, {"minimum", "min"})) q.agg = Agg::min;
  if (has_any(words, {"maximum", "max"})) q.agg = Agg::max;
  // "the minimum and maximum revenue", "the range of order values": both ends.
  if ((has_any(words, {"minimum", "min"}) && has_any(words, {"maximum", "max"})) || has_any(words, {"range"})) {
    q.extremes = true;
    q.agg = Agg::min;
  }
  for (std::size_t i = 0; i < ordered.size(); ++i)
    if (ordered[i] == "percentile" && i > 0) {
      // "90th percentile": words_of gives "90th".
      std::string n;
      for (char c : ordered[i - 1])
        if (std::isdigit(static_cast<unsigned char>(c))) n.push_back(c);
      if (!n.empty() && std::stoi(n) > 0 && std::stoi(n) < 100) {
        q.agg = Agg::percentile;
        q.fraction = std::stoi(n) / 100.0;
      }
    }
  q.ascending = has_any(words, {"lowest", "worst", "bottom", "smallest", "fewest", "weakest", "quietest"});
  // "at least 300 units" is a bound, not the lowest first.
  for (std::size_t i = 0; i < ordered.size(); ++i)
    if (ordered[i] == "least" && !(i > 0 && ordered[i - 1] == "at")) q.ascending = true;
  for (std::size_t i = 0; i + 1 < ordered.size(); ++i)
    if (ordered[i] == "top" || ordered[i] == "bottom" || ordered[i] == "best" || ordered[i] == "worst") {
      int n = number_word(ordered[i + 1]);
      if (n > 0) q.limit = std::min(n, 50);
    }
}

bool asks_every(const Reading& r) {
  const auto& w = r.ordered;
  for (std::size_t i = 0; i + 1 < w.size(); ++i)
    if ((w[i] == "top" || w[i] == "bottom" || w[i] == "best" || w[i] == "worst") && number_word(w[i + 1]) > 0) return false;
  for (std::size_t i = 0; i + 1 < w.size(); ++i)
    if ((w[i] == "all" || w[i] == "every") && w[i + 1] != "together" && w[i + 1] != "time") return true;
  return false;
}

}  // namespace velmora::agent
