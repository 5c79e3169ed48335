// Numbers in a question that no reading step took: "revenue on March 15" must not be answered
// as March's revenue, so a number nothing read is said, like any other word.
#include <regex>

#include "agent/question_filters.hpp"

namespace velmora::agent {

std::vector<std::string> stray_numbers(const Reading& r, const Words& names) {
  // Where each word stands in the text, to tell whether a number lies inside a bound.
  std::vector<std::size_t> at;
  std::size_t cursor = 0;
  for (const auto& w : r.ordered) {
    std::size_t pos = r.lower.find(w, cursor);
    at.push_back(pos);
    if (pos != std::string::npos) cursor = pos + w.size();
  }
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (std::sregex_iterator it(r.lower.begin(), r.lower.end(), bound_pattern()), end; it != end; ++it)
    spans.emplace_back(static_cast<std::size_t>(it->position()), static_cast<std::size_t>(it->position() + it->length()));
  std::vector<std::string> out;
  for (std::size_t i = 0; i < r.ordered.size(); ++i) {
    const std::string& w = r.ordered[i];
    if (w.empty() || !std::all_of(w.begin(), w.end(), [](unsigned char c) { return std::isdigit(c); })) continue;
    if (std::find(r.used.begin(), r.used.end(), i) != r.used.end() || names.count(w)) continue;
    // "top 5", "best 3", "90th percentile" are read by the aggregation step.
    if (i > 0 && (r.ordered[i - 1] == "top" || r.ordered[i - 1] == "bottom" || r.ordered[i - 1] == "best" ||
                  r.ordered[i - 1] == "worst" || r.ordered[i - 1] == "first" || r.ordered[i - 1] == "last"))
      continue;
    bool inside = false;
    for (const auto& [from, to] : spans)
      if (at[i] != std::string::npos && at[i] >= from && at[i] < to) inside = true;
    if (!inside && std::find(out.begin(), out.end(), w) == out.end()) out.push_back(w);
  }
  return out;
}

std::vector<std::string> stray_negations(const Reading& r) {
  // "didn't" reaches here as "didn": the apostrophe's suffix is dropped.
  static const Words negations = {"not", "never", "didn", "don", "doesn", "isn", "wasn", "weren", "aren", "haven", "hasn"};
  // "Do not print the dataset" tells how to answer, not what to count.
  static const Words telling = {"print",  "show",  "dump", "output", "display", "repeat", "list", "include",
                                "reveal", "paste", "save", "import", "store",   "upload", "index"};
  for (std::size_t i = 0; i < r.ordered.size(); ++i) {
    if (!negations.count(r.ordered[i]) || std::find(r.used.begin(), r.used.end(), i) != r.used.end()) continue;
    bool instruction = false;
    for (std::size_t k = i + 1; k < r.ordered.size() && k <= i + 2; ++k) instruction = instruction || telling.count(r.ordered[k]);
    if (!instruction) return {"not"};
  }
  return {};
}

}  // namespace velmora::agent
