#include "agent/question_filters.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <regex>

namespace velmora::agent {

namespace {

double amount(const std::string& digits, const std::string& suffix) {
  std::string plain;
  for (char c : digits)
    if (c != ',') plain.push_back(c);
  double v = std::stod(plain);
  if (suffix == "k") v *= 1000;
  if (suffix == "m") v *= 1000000;
  return v;
}

}  // namespace

bool known_word(const std::string& w) { return vocabulary().count(w) || vocabulary().count(stem(w)); }

Reading read_words(const std::string& text) {
  Reading r;
  r.lower = lower_case(text);
  for (auto& w : words_of(text)) {
    r.ordered.push_back(w);
    r.words.insert(w);
    r.words.insert(stem(w));
  }
  return r;
}

const std::regex& bound_pattern() {
  static const std::regex bound(
      R"((over|above|more than|greater than|larger than|bigger than|longer than|at least|exceeding|under|below|less than|fewer than|smaller than|shorter than|at most|between)\s+[$€£]?\s*(\d[\d,]*(?:\.\d+)?)\s*(k|m)?\b(?:\s*(?:and|to)\s+[$€£]?\s*(\d[\d,]*(?:\.\d+)?)\s*(k|m)?\b)?\s*([a-z]+)?)");
  return bound;
}

void read_filters(Reading& r, const Profile& p, std::string& group, const std::string& measure, Question& q) {
  // Stemmed words joined by spaces, so "trail tents" finds the value "Trail Tent".
  std::string stemmed = " ";
  std::vector<std::size_t> starts;  // where each word starts in `stemmed`
  for (auto& w : r.ordered) {
    starts.push_back(stemmed.size());
    stemmed += stem(w) + " ";
  }
  auto position = [&](std::size_t offset) {
    return static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin() - 1);
  };
  static const Words empty_values = {"all", "other", "none", "total", "n", "a", "na", "yes", "no", "unknown", "the", "and"};
  struct Span {
    std::size_t filter, pos, length;
    std::string value;
  };
  std::vector<Span> spans;
  std::string cleared;  // the grouping column a single value turned into a filter
  // Where some column's value is said exactly: "Legal" of Category, not a word of Fulcrum Legal.
  auto key_of = [&](const std::vector<std::string>& vw) {
    std::string key = " ";
    for (auto& w : vw) key += stem(w) + " ";
    return vw.empty() || (vw.size() == 1 && (empty_values.count(vw[0]) || vw[0].size() < 2)) ? std::string() : key;
  };
  // Words that are not a value here: "applied" beside a period names the Applied Date's event,
  // and "offers were made" the Offer Made column, not the Stage values Applied and Offer.
  std::set<std::size_t> not_values;
  static const Words periods = {"january", "february",  "march",   "april",    "may",      "june",    "july",
                                "august",  "september", "october", "november", "december", "quarter", "month",
                                "year",    "week",      "q1",      "q2",       "q3",       "q4"};
  const bool dated = std::any_of(r.ordered.begin(), r.ordered.end(), [](const std::string& x) {
    return (x.size() == 4 && std::all_of(x.begin(), x.end(), ::isdigit)) || periods.count(x);
  });
  static const Words be = {"was", "were", "is", "are", "been"};
  for (const auto& c : p.columns) {
    const auto own = words_of(c.name);
    for (std::size_t i = 0; i < r.ordered.size(); ++i) {
      if (c.kind == ColumnKind::date && dated && own.size() == 2 && own[1] == "date" && r.ordered[i] == own[0] &&
          own[0].ends_with("ed"))
        not_values.insert(i);
      if (is_flag(c) && own.size() == 2 && i + 2 < r.ordered.size() && be.count(r.ordered[i + 1]) &&
          stem(r.ordered[i]) == stem(own[0]) && r.ordered[i + 2] == own[1])
        not_values.insert(i), not_values.insert(i + 2);
    }
  }
  std::set<std::size_t> exact_at;
  for (const auto& c : p.columns)
    for (const auto& v : c.values) {
      const auto vw = words_of(v);
      const std::string key = c.kind == ColumnKind::text ? key_of(vw) : std::string();
      for (auto at = key.empty() ? std::string::npos : stemmed.find(key); at != std::string::npos; at = stemmed.find(key, at + 1))
        for (std::size_t k = 0; k < vw.size(); ++k) exact_at.insert(position(at + 1) + k);
    }
  for (const auto& c : p.columns) {
    if (c.kind != ColumnKind::text) continue;
    std::vector<std::pair<std::size_t, std::string>> named;  // word position, value
    for (const auto& v : c.values) {
      auto vw = words_of(v);
      const std::string key = key_of(vw);
      if (key.empty()) continue;
      for (auto at = stemmed.find(key); at != std::string::npos; at = stemmed.find(key, at + 1)) {
        std::size_t pos = position(at + 1);
        if (not_values.count(pos)) continue;
        // A longer value said at the same place wins ("Trail Tent" over "Tent").
        auto same = std::find_if(named.begin(), named.end(), [&](auto& n) { return n.first == pos; });
        if (same != named.end()) {
          if (v.size() > same->second.size()) same->second = v;
        } else {
          named.emplace_back(pos, v);
        }
        for (std::size_t k = 0; k < vw.size(); ++k) r.used.push_back(pos + k);
        break;
      }
    }
    if (named.empty()) {
      // "tents" for "Trail Tent": a word of exactly one value of the column, said alone, stands for
      // that value, and the answer says how it was read.
      std::map<std::string, std::vector<std::string>> owners;  // a value's word, the values holding it
      for (const auto& v : c.values) {
        auto vw = words_of(v);
        if (vw.size() < 2) continue;
        for (const auto& w : vw)
          if (w.size() >= 4 && !known_word(w)) owners[stem(w)].push_back(v);
      }
      // The table's own noun ("bookings" of a bookings table) or a column's name ("city") is not a
      // value's word: Booking.com, City Studio.
      auto names_else = [&](const std::string& word) {
        return r.source_words.count(stem(word)) || std::any_of(p.columns.begin(), p.columns.end(), [&](const Column& other) {
                 return column_score(other.name, Words{stem(word)}) >= 2;
               });
      };
      for (std::size_t i = 0; i < r.ordered.size(); ++i) {
        auto it = owners.find(stem(r.ordered[i]));
        if (it == owners.end() || std::find(r.used.begin(), r.used.end(), i) != r.used.end() || exact_at.count(i) ||
            names_else(r.ordered[i]))
          continue;
        // "closed" of Closed Won and Closed Lost: which one is not said (with a period named, it is
        // the CloseDate's).
        static const Words periods = {"january",   "february",  "march",    "april",    "may",   "june",    "july", "august",
                                      "september", "october",   "november", "december", "month", "quarter", "year", "week",
                                      "today",     "yesterday", "q1",       "q2",       "q3",    "q4"};
        const bool dated = std::any_of(r.ordered.begin(), r.ordered.end(), [&](const std::string& x) {
          return periods.count(stem(x)) || (x.size() == 4 && std::all_of(x.begin(), x.end(), ::isdigit));
        });
        if (it->second.size() > 1 && dated) continue;
        if (it->second.size() > 1) {
          if (r.refusal.empty())
            r.refusal = "can't tell whether \"" + r.ordered[i] + "\" means " + it->second[0] + " or " + it->second[1];
          continue;
        }
        named.emplace_back(i, it->second.front());
        r.used.push_back(i);
        q.corrected.emplace_back(r.ordered[i], it->second.front());
      }
      if (named.empty()) continue;
    }
    std::sort(named.begin(), named.end());
    Filter f;
    f.column = c.name;
    // "excluding Wholesale", "except North", "other than", "not Online", "without Retail"
    static const Words negations = {"excluding", "exclude", "except", "without", "not", "excl", "ex", "than"};
    // The negation stands before the value, over the small words between: "not from the North".
    static const Words between = {"from", "the", "in",   "for",  "of",    "to",  "on",   "at",        "by",      "any",
                                  "a",    "an",  "sold", "made", "using", "use", "with", "including", "counting"};
    std::size_t first = named.front().first, lead = first;
    while (lead > 0 && first - lead < 4 && between.count(r.ordered[lead - 1])) --lead;
    // "did not sell in the West" negates the selling, not the West: read as "except the West" it
    // would answer which products sold elsewhere.
    static const Words verbs = {"sell",   "buy",      "order", "have", "make",    "get",  "appear", "come",
                                "happen", "purchase", "ship",  "move", "perform", "grow", "do",     "show"};
    bool negated = false;
    for (std::size_t k = lead >= 2 ? lead - 2 : 0; k < first; ++k)
      if (negations.count(r.ordered[k]) && !(r.ordered[k] == "than" && (k == 0 || r.ordered[k - 1] != "other")) &&
          !(k + 1 < first && verbs.count(r.ordered[k + 1])) &&
          // "not abandoned in Retention": the "not" is the abandoning's, not Retention's.
          std::all_of(r.ordered.begin() + static_cast<std::ptrdiff_t>(k + 1),
                      r.ordered.begin() + static_cast<std::ptrdiff_t>(first),
                      [&](const std::string& x) { return between.count(x) || negations.count(x); })) {
        negated = true;
        r.used.push_back(k);
      }
    f.op = negated ? Filter::Op::not_in : Filter::Op::in;
    for (auto& [pos, v] : named) {
      f.values.push_back(v);
      spans.push_back({q.filters.size(), pos, words_of(v).size(), v});
    }
    q.filters.push_back(f);
    // One value of the grouping column is a filter, not a grouping; several are compared side by side.
    if (group == c.name && named.size() == 1 && !negated) {
      cleared = group;
      group.clear();
    }
  }
  // "Search Core" names a campaign; the "Search" inside it is not also a channel.
  for (const auto& inner : spans)
    for (const auto& outer : spans)
      if (outer.filter != inner.filter && outer.length > inner.length && outer.pos <= inner.pos &&
          inner.pos + inner.length <= outer.pos + outer.length)
        std::erase(q.filters[inner.filter].values, inner.value);
  std::erase_if(q.filters,
                [](const Filter& f) { return (f.op == Filter::Op::in || f.op == Filter::Op::not_in) && f.values.empty(); });
  if (!cleared.empty() && std::none_of(q.filters.begin(), q.filters.end(), [&](const Filter& f) { return f.column == cleared; }))
    group = cleared;
  // Number bounds: "over $1,000", "less than 5 units", "between 100 and 500".
  for (std::sregex_iterator it(r.lower.begin(), r.lower.end(), bound_pattern()), end; it != end; ++it) {
    const auto& m = *it;
    std::string word = m[1];
    Filter f;
    bool money = m.str(0).find_first_of("$\xE2\xA3") != std::string::npos;
    // The column: a number column named right after the figure, the measure asked for, or the
    // money measure.
    std::string after = m[6].matched ? stem(m[6].str()) : std::string();
    // "more than 70 orders": a number of records, which no record has; kept for the groups.
    bool records = !after.empty() && (record_word(after) || after == "time" || r.source_words.count(after));
    if (!after.empty()) r.bound_words.insert({after, m[6].str()});
    // "5 units" is not a Unit Price: a word before a price, cost or rate only says what it is of.
    auto modifier = [&](const std::string& column) {
      auto own = words_of(column);
      static const Words heads = {"price", "cost", "rate", "fee", "value", "amount", "margin"};
      return own.size() > 1 && heads.count(stem(own.back())) && stem(own.back()) != after;
    };
    int best = 0, tied = 0;
    for (const auto& c : p.columns)
      if (int s = column_score(c.name, Words{after});
          c.kind == ColumnKind::number && !after.empty() && s >= 2 && !modifier(c.name)) {
        if (s > best) {
          best = s, tied = 1;
          f.column = c.name;
          f.said = true;
        } else if (s == best) {
          ++tied;
        }
      }
    // "took more than 5 days" beside DeliveryDays and PromisedDays: which is not said.
    if (tied > 1 && best == 2 && r.refusal.empty())
      r.refusal = "has more than one column of " + m[6].str() + "; say which one the bound is on";
    // "orders with more than 5 items": with the records named already, a word of the same meaning
    // as a column's ("items" for Quantity) is that column.
    const bool records_named = std::any_of(r.ordered.begin(), r.ordered.end(), [&](const std::string& w) {
      return stem(w) != after && (record_word(stem(w)) || r.source_words.count(stem(w)));
    });
    for (const auto& c : p.columns)
      if ((!records || records_named) && !after.empty() && f.column.empty() && c.kind == ColumnKind::number &&
          column_score(c.name, Words{after}) == 1) {
        f.column = c.name;
        f.said = true;
        records = false;
      }
    if (f.column.empty() && !records) f.column = !measure.empty() && !money ? measure : default_measure(p);
    if (f.column.empty() && !records) continue;
    double a = amount(m[2], m[3]);
    if (word == "between") {
      if (!m[4].matched) continue;
      f.op = Filter::Op::between;
      f.low = std::min(a, amount(m[4], m[5]));
      f.high = std::max(a, amount(m[4], m[5]));
    } else if (word == "at least") {
      f.op = Filter::Op::between;
      f.low = a;
      f.high = 1e308;
    } else if (word == "at most") {
      f.op = Filter::Op::between;
      f.low = -1e308;
      f.high = a;
    } else if (word == "over" || word == "above" || word == "exceeding" ||
               (word.ends_with(" than") && word != "less than" && word != "fewer than" && word != "smaller than" &&
                word != "shorter than")) {
      f.op = Filter::Op::gt;
      f.low = a;
    } else {
      f.op = Filter::Op::lt;
      f.high = a;
    }
    if (records) q.having = f;
    else q.filters.push_back(f);
  }
  read_flags(r, p, group, q);
  read_presence(r, p, q);
}

std::vector<std::string> unread_words(const Reading& r, const Profile* p, const std::string& source_name) {
  Words names;
  for (auto& w : words_of(source_name)) names.insert(stem(w));
  if (p)
    for (const auto& c : p->columns) {
      for (auto& w : words_of(c.name)) names.insert(stem(w));
    }
  // "shipped" for a source of shipments: the same word in another form.
  auto same_root = [&](const std::string& w) {
    for (const auto& n : names) {
      std::size_t k = 0;
      while (k < n.size() && k < w.size() && n[k] == w[k]) ++k;
      if (k >= 4 && k * 10 >= std::min(n.size(), w.size()) * 6) return true;
    }
    return false;
  };
  std::vector<std::string> out;
  for (std::size_t i = 0; i < r.ordered.size(); ++i) {
    const std::string& w = r.ordered[i];
    if (same_root(w)) continue;
    if (std::find(r.used.begin(), r.used.end(), i) != r.used.end()) continue;
    if (std::isdigit(static_cast<unsigned char>(w[0])) || w.size() < 2 || known_word(w) || names.count(stem(w))) continue;
    // "the largest single order": one record, as "order" alone says.
    if ((w == "single" || w == "individual") && i + 1 < r.ordered.size() &&
        (has_any(Words{stem(r.ordered[i + 1])}, {"order", "sale", "transaction", "purchase", "deal", "record"}) ||
         r.source_words.count(stem(r.ordered[i + 1]))))
      continue;
    bool synonym = false;
    for (const auto& n : names)
      if (synonyms(n, stem(w))) synonym = true;
    if (synonym) continue;
    if (std::find(out.begin(), out.end(), w) == out.end()) out.push_back(w);
  }
  return out;
}

}  // namespace velmora::agent
