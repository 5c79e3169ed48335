// Slips in a question's words, mended towards the names in the data ("prodcut" for Product) or
// the reader's own words ("wich"), and said when a name was changed.
#include "agent/question_filters.hpp"

#include <algorithm>
#include <cctype>

namespace velmora::agent {

namespace {

// Edit distance with swaps of two neighbours counting one ("prodcut" is one from "product").
std::size_t slips(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

void replace_word(std::string& text, const std::string& from, const std::string& to) {
  auto word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t end = i + from.size();
    if (text.compare(i, from.size(), from) == 0 && (i == 0 || !word_char(text[i - 1])) &&
        (end >= text.size() || !word_char(text[end]))) {
      out += to;
      i = end;
    } else {
      out.push_back(text[i++]);
    }
  }
  text = out;
}

}  // namespace

void correct_spelling(Reading& r, const std::vector<Source>& sources, const std::vector<Profile>& profiles, Question& q) {
  // Names: column words and the words of text values, as written in the data.
  std::vector<std::pair<std::string, std::string>> names;  // lower word, the name it belongs to
  for (const auto& p : profiles)
    for (const auto& c : p.columns) {
      for (auto& w : words_of(c.name)) names.emplace_back(w, c.name);
      for (const auto& v : c.values)
        for (auto& w : words_of(v)) names.emplace_back(w, v);
    }
  // The sources' own names are never corrected: "regional-sales" names a source, not Region.
  Words source_words;
  for (const auto& s : sources)
    for (auto& w : words_of(s.name)) source_words.insert(w);
  auto is_name = [&](const std::string& w) {
    if (source_words.count(w)) return true;
    return std::any_of(names.begin(), names.end(),
                       [&](auto& n) { return n.first == w || n.first == stem(w) || stem(n.first) == stem(w); });
  };
  // "resolves" for a Resolution column: the same word in another form, not a slip.
  auto shares_root = [&](const std::string& w) {
    return std::any_of(names.begin(), names.end(), [&](auto& n) {
      std::size_t k = 0;
      while (k < n.first.size() && k < w.size() && n.first[k] == w[k]) ++k;
      return k >= 4 && k * 10 >= std::min(n.first.size(), w.size()) * 6;
    });
  };
  bool changed = false;
  for (auto& w : r.ordered) {
    // Words of the synonym groups ("sales", "customers") are meant as written, even when the data
    // has no such column: the reading then says so instead of bending them into another name.
    // "lost" is not a slip of "last", nor "losing" of anything.
    static const Words meant = {"lost",         "lose", "loses", "losing",  "loss",    "profitable",
                                "unprofitable", "late", "hours", "minutes", "seconds", "weeks"};
    if (meant.count(w) || w.size() < 4 || known_word(w) || is_name(w) || shares_root(w) || synonyms(w, w) ||
        synonyms(stem(w), stem(w)) || std::isdigit(static_cast<unsigned char>(w[0])))
      continue;
    // "unbooked" is not a slip of "booked": it says the opposite.
    if ((w.starts_with("un") && is_name(w.substr(2))) || (w.starts_with("non") && is_name(w.substr(3)))) continue;
    std::size_t allowed = w.size() >= 7 ? 2 : 1;
    // The nearest names and reader words. Among equally near ones a single name wins over reader
    // words; two different names are ambiguous and nothing is changed.
    std::size_t best_d = allowed + 1;
    std::vector<std::pair<std::string, std::string>> near_names;  // word, the name it belongs to
    std::string near_word;
    auto distance = [&](const std::string& cand) { return std::min(slips(w, cand), slips(stem(w), stem(cand))); };
    auto closer = [&](std::size_t d) {
      if (d < best_d) {
        best_d = d;
        near_names.clear();
        near_word.clear();
      }
      return d == best_d;
    };
    for (const auto& [n, of] : names)
      if (closer(distance(n)) &&
          std::none_of(near_names.begin(), near_names.end(), [&](auto& x) { return stem(x.first) == stem(n); }))
        near_names.emplace_back(n, of);
    for (const auto& k : vocabulary())
      if (k.size() >= 3 && closer(distance(k)) && near_word.empty()) near_word = k;
    if (best_d > allowed || near_names.size() > 1 || (near_names.empty() && near_word.empty())) continue;
    // A reader word two slips away changes what is asked too easily ("resolves" -> "evolves").
    if (near_names.empty() && best_d > 1) continue;
    // Nor is a word of its own ("speed") bent into a figure's word ("spend") the data may have.
    if (near_names.empty() && (synonyms(near_word, near_word) || synonyms(stem(near_word), stem(near_word)))) continue;
    std::string best = near_names.empty() ? near_word : near_names.front().first;
    std::string owner = near_names.empty() ? std::string() : near_names.front().second;
    // A plural slip keeps its plural: "untis" -> "units".
    std::string fixed = best;
    if (w.ends_with('s') && !best.ends_with('s') && slips(w, best + "s") < slips(w, best)) fixed = best + "s";
    replace_word(r.lower, w, fixed);
    if (!owner.empty()) q.corrected.emplace_back(w, owner);
    w = fixed;
    changed = true;
  }
  if (changed) {
    r.words.clear();
    for (auto& w : r.ordered) r.words.insert(w), r.words.insert(stem(w));
  }
}

}  // namespace velmora::agent
