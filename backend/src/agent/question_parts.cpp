// A message that asks several things at once ("How many orders are there and what is the total
// revenue?", "Top product? Top region?"). One answer would leave a part unsaid, so the parts
// are named back to the user instead.
#include "agent/question_filters.hpp"

namespace velmora::agent {

namespace {

std::string trimmed(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t\n,;?.!"), b = s.find_last_not_of(" \t\n,;?.!");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Whether a clause names something of its own: a column or a value of the data.
bool names_data(const std::string& clause, const Profile& p) {
  for (const auto& w : words_of(clause)) {
    const std::string s = stem(w);
    if (known_word(w) && !(s == "order" || s == "record" || s == "transaction")) continue;
    for (const auto& c : p.columns) {
      if (column_score(c.name, Words{s}) >= 2) return true;
      for (const auto& v : c.values)
        for (const auto& n : words_of(v))
          if (stem(n) == s) return true;
    }
  }
  return false;
}

}  // namespace

std::vector<std::string> question_parts(const std::string& text, const Profile& p) {
  // Questions one after the other: "Top product? Top region?"
  std::vector<std::string> asked;
  std::string cur;
  for (char c : text) {
    cur.push_back(c);
    if (c == '?') {
      if (auto t = trimmed(cur); words_of(t).size() >= 2) asked.push_back(t);
      cur.clear();
    }
  }
  // What follows the last question mark is an instruction at most ("Do not print the dataset.").
  if (asked.size() >= 2) return asked;
  // "... and what is the total revenue?": a second question joined on, about something else.
  std::string lower;
  for (unsigned char c : text) lower.push_back(static_cast<char>(std::tolower(c)));
  for (const char* joiner : {" and what ", " and which ", " and how many ", " and how much ", " and who ", " and when ",
                             " and where ", " and what's "}) {
    auto at = lower.find(joiner);
    if (at == std::string::npos) continue;
    std::string first = trimmed(text.substr(0, at)), second = trimmed(text.substr(at + 5));
    const bool counts_now = contains(lower.substr(at + 5), "how many") && !contains(lower.substr(0, at), "how many");
    if (!first.empty() && (names_data(second, p) || counts_now)) return {first, second};
  }
  return {};
}

}  // namespace velmora::agent
