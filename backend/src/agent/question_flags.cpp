// Yes/no columns named by their word: "how many orders were returned" (Returned: Yes), "shipments
// not on time" (OnTime: N), "the cancellation rate" (the share of records with Cancelled: Yes).
#include <algorithm>

#include "agent/question_filters.hpp"

namespace velmora::agent {

namespace {

bool truthy(const std::string& v) {
  auto l = lower_case(v);
  return l == "yes" || l == "y" || l == "true";
}

bool falsy(const std::string& v) {
  auto l = lower_case(v);
  return l == "no" || l == "n" || l == "false";
}

// "cancellation" for Cancelled, "returned" for Returned: the same word or its root.
bool same_root(const std::string& a, const std::string& b) {
  if (stem(a) == stem(b)) return true;
  // "hires" and "hire" for Hired.
  if (stem(a) + "d" == b || stem(a) + "ed" == b || stem(b) + "d" == a || stem(b) + "ed" == a) return true;
  std::size_t k = 0;
  while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
  return k >= 5 && k * 10 >= std::min(a.size(), b.size()) * 6;
}

}  // namespace

bool is_flag(const Column& c) {
  if (c.kind != ColumnKind::text || c.distinct != 2 || c.values.size() != 2) return false;
  return (truthy(c.values[0]) && falsy(c.values[1])) || (falsy(c.values[0]) && truthy(c.values[1]));
}

void read_flags(Reading& r, const Profile& p, std::string& group, Question& q) {
  const auto& w = r.ordered;
  auto used = [&](std::size_t i) { return std::find(r.used.begin(), r.used.end(), i) != r.used.end(); };
  for (const auto& c : p.columns) {
    if (!is_flag(c)) continue;
    // "late" or "delayed" shipments are those not on time.
    auto words_of_c = words_of(c.name);
    const bool on_time = std::find(words_of_c.begin(), words_of_c.end(), "time") != words_of_c.end() ||
                         std::find(words_of_c.begin(), words_of_c.end(), "ontime") != words_of_c.end();
    for (std::size_t i = 0; i < w.size() && on_time; ++i)
      if ((w[i] == "late" || w[i] == "delayed") && !used(i)) {
        Filter f;
        f.column = c.name;
        for (const auto& v : c.values)
          if (falsy(v)) f.values.push_back(v);
        q.filters.push_back(f);
        r.used.push_back(i);
        if (i + 1 < w.size() && stem(w[i + 1]) == "rate") r.flag_rate = c.name, r.used.push_back(i + 1);
        break;
      }
    // A yes/no column named is a condition, never what the answer splits by.
    if (group == c.name) group.clear();
    std::vector<std::string> own;
    for (const auto& word : words_of(c.name))
      if (word != "is" && word != "has" && word != "was" && word != "flag") own.push_back(word);
    if (own.empty()) continue;
    for (std::size_t i = 0; i + own.size() <= w.size(); ++i) {
      bool all = true;
      for (std::size_t k = 0; k < own.size() && all; ++k)
        all = !used(i + k) && (own.size() == 1 ? same_root(w[i], own[0]) : stem(w[i + k]) == stem(own[k]));
      // "offers were made" for Offer Made.
      static const Words be = {"was", "were", "is", "are", "been", "be"};
      if (!all && own.size() == 2 && i + 2 < w.size() && be.count(w[i + 1]) && !used(i) && !used(i + 2) &&
          stem(w[i]) == stem(own[0]) && stem(w[i + 2]) == stem(own[1])) {
        r.used.push_back(i + 1);
        ++i;  // the two words are then i - 1 and i + 1; what follows reads them from i
        all = true;
        --i;
      }
      if (!all) continue;
      // "days to hire" names the Days To Hire column, not the Hired condition.
      if (own.size() == 1 && i > 0 && w[i - 1] == "to") continue;
      // "weekend vs weekday": both values side by side, the column split by.
      if (std::size_t after = i + own.size();
          after + 1 < w.size() && (w[after] == "vs" || w[after] == "versus" || w[after] == "or" || w[after] == "against")) {
        group = c.name;
        for (std::size_t k = i; k <= after + 1; ++k) r.used.push_back(k);
        break;
      }
      // "not returned", "non-billable", "never completed".
      bool negated = false;
      for (std::size_t k = i >= 2 ? i - 2 : 0; k < i; ++k)
        if (w[k] == "not" || w[k] == "non" || w[k] == "never" || w[k] == "without" || w[k] == "excluding" || w[k] == "except") {
          negated = true;
          r.used.push_back(k);
        }
      Filter f;
      f.column = c.name;
      f.op = Filter::Op::in;
      for (const auto& v : c.values)
        if (negated ? falsy(v) : truthy(v)) f.values.push_back(v);
      q.filters.push_back(f);
      // "hires" of Hired is the condition, not the Days To Hire it also names; said as a noun, it
      // names the records counted ("the most hires").
      for (std::size_t k = i; k < i + own.size(); ++k) {
        r.used.push_back(k);
        r.bound_words.insert({w[k], stem(w[k])});
      }
      if (own.size() == 1 && stem(w[i]) != w[i]) r.source_words.insert(stem(w[i]));
      // "cost per hire" divides every record's cost by the hires alone.
      if (i > 0 && w[i - 1] == "per" && r.refusal.empty())
        r.refusal = "can't yet divide a figure of every record by the number of " + w[i] + " alone";
      if (group == c.name) group.clear();
      // "the cancellation rate": the share of the records that are so.
      if (std::size_t after = i + own.size(); after < w.size() && stem(w[after]) == "rate") {
        r.flag_rate = c.name;
        r.used.push_back(after);
      }
      break;
    }
  }
}

}  // namespace velmora::agent
