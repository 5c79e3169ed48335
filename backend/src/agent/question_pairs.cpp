// Two values of one column set against each other: "the difference between North and South",
// "how much more did North make than South", "the ratio of Online to Retail revenue".
#include "agent/question_filters.hpp"

namespace velmora::agent {

void read_pair(const Reading& r, Question& q) {
  const std::string& lower = r.lower;
  q.difference = has_any(r.words, {"difference", "gap", "differ", "differs"});
  for (const char* more : {"how much more", "how much less", "how many more", "how many fewer", "how much higher",
                           "how much lower", "how much bigger", "how much smaller"})
    if (contains(lower, more)) q.difference = true;
  if (!has_any(r.words, {"ratio"})) return;
  // The values in the order said: "of Online to Retail" is Online over Retail.
  for (const auto& f : q.filters)
    if (f.op == Filter::Op::in && f.values.size() == 2) {
      auto at = [&](const std::string& v) {
        std::string l;
        for (unsigned char c : v) l.push_back(static_cast<char>(std::tolower(c)));
        return lower.find(l);
      };
      q.ratio =
          at(f.values[0]) <= at(f.values[1]) ? std::vector{f.values[0], f.values[1]} : std::vector{f.values[1], f.values[0]};
      q.difference = false;
      return;
    }
}

}  // namespace velmora::agent
