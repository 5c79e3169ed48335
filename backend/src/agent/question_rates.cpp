// Rates known by their names: "click-through rate", "CTR", "conversion rate", "ROAS", "cost per
// click", "profit margin". Each is one total over another, read from the columns the data has;
// said but not workable from them, the question is declined rather than answered with one of the
// two totals.
#include "agent/question_filters.hpp"

namespace velmora::agent {

namespace {

struct NamedRate {
  std::vector<std::vector<std::string>> names;  // word sequences that name it
  std::vector<std::string> over, under;         // column ideas of the numerator and denominator
  bool percent;
  std::string label;
  bool optional;  // said loosely ("margin"): read only when both columns are there
};

const std::vector<NamedRate>& rates() {
  static const std::vector<NamedRate> all = {
      {{{"ctr"}, {"click", "through", "rate"}, {"clickthrough", "rate"}, {"click", "rate"}},
       {"click"},
       {"impression", "view"},
       true,
       "click-through rate",
       false},
      {{{"conversion", "rate"}, {"cvr"}, {"converts"}, {"converting"}},
       {"conversion"},
       {"click", "visit", "session", "visitor"},
       true,
       "conversion rate",
       false},
      {{{"roas"}, {"return", "on", "ad", "spend"}, {"return", "on", "advertising", "spend"}},
       {"$revenue"},
       {"$cost"},
       false,
       "return on ad spend",
       false},
      {{{"cpc"}, {"cost", "per", "click"}}, {"$cost"}, {"click"}, false, "cost per click", false},
      {{{"cpa"}, {"cost", "per", "acquisition"}, {"cost", "per", "conversion"}},
       {"$cost"},
       {"conversion", "acquisition"},
       false,
       "cost per conversion",
       false},
      {{{"profit", "margin"}, {"margin"}}, {"profit"}, {"$revenue"}, true, "profit margin", true},
      {{{"bounce", "rate"}}, {"bounce"}, {"session", "visit"}, true, "bounce rate", false},
      {{{"defect", "rate"}, {"defective", "rate"}},
       {"defective", "defect"},
       {"produced", "production", "output"},
       true,
       "defect rate",
       false},
      {{{"no", "show", "rate"}, {"noshow", "rate"}}, {"show", "noshow"}, {"booking", "reservation"}, true, "no-show rate", false},
  };
  return all;
}

// Where the words of `name` stand in the question, in order; npos when they do not.
std::size_t said_at(const Reading& r, const std::vector<std::string>& name) {
  for (std::size_t i = 0; i + name.size() <= r.ordered.size(); ++i) {
    bool all = true;
    for (std::size_t k = 0; k < name.size() && all; ++k) all = stem(r.ordered[i + k]) == stem(name[k]);
    if (all) return i;
  }
  return std::string::npos;
}

// The number column an idea names: its own word in the column's name, or for money ("$revenue",
// "$cost") a word of the same meaning ("Sales", "Spend").
std::string column_for(const Profile& p, const std::vector<std::string>& ideas, const std::string& other) {
  std::string best;
  int best_score = 0;
  for (const auto& idea : ideas) {
    const bool money = idea.front() == '$';
    const std::string word = money ? idea.substr(1) : idea;
    for (const auto& c : p.columns) {
      if (c.kind != ColumnKind::number || c.name == other) continue;
      int s = column_score(c.name, Words{word});
      if (s >= (money ? 1 : 2) && s > best_score) {
        best = c.name;
        best_score = s;
      }
    }
  }
  return best;
}

}  // namespace

bool read_named_rate(Reading& r, const Profile& p, Question& q) {
  auto number_column = [&](const std::string& word) { return number_column_named(p, word); };
  // "the conversion rate from sessions to signups": the second over the first.
  const auto& w = r.ordered;
  for (std::size_t i = 0; i + 3 < w.size() && has_any(r.words, {"rate", "rates"}); ++i)
    if (w[i] == "from" && w[i + 2] == "to")
      if (auto under = number_column(w[i + 1]), over = number_column(w[i + 3]);
          !under.empty() && !over.empty() && under != over) {
        for (std::size_t k = 0; k < w.size(); ++k)
          if (stem(w[k]) == "rate" || stem(w[k]) == "conversion" || (k >= i && k <= i + 3)) r.used.push_back(k);
        q.named_rate = "rate from " + phrase(under) + " to " + phrase(over);
        q.measure = over;
        q.per = under;
        q.percent = true;
        return false;
      }
  // "What percentage of bookings were no-shows?": the second column's total over the first's.
  static const Words shares = {"percentage", "percent", "share", "proportion", "fraction"};
  static const Words verbs = {"were", "was", "are", "is", "became", "ended"};
  for (std::size_t i = 0; i + 4 < w.size(); ++i) {
    if (!shares.count(w[i]) || w[i + 1] != "of" || !verbs.count(w[i + 3])) continue;
    // "were no-shows": the "no" is part of the NoShows column's name.
    const std::size_t at = w[i + 4] == "no" && i + 5 < w.size() ? i + 5 : i + 4;
    // "was refunded": the Refund column.
    auto done = [&](const std::string& word) {
      if (auto named = number_column(word); !named.empty() || !word.ends_with("ed")) return named;
      if (auto named = number_column(word.substr(0, word.size() - 2)); !named.empty()) return named;
      return number_column(word.substr(0, word.size() - 1));
    };
    if (auto under = number_column(w[i + 2]), over = done(w[at]); !under.empty() && !over.empty() && under != over) {
      for (std::size_t k = i; k <= at; ++k) r.used.push_back(k);
      // "refunded" named the Refund column, not the orders whose status is Refunded.
      std::erase_if(q.filters, [&](const Filter& f) {
        return f.op == Filter::Op::in && f.values.size() == 1 && lower_case(f.values[0]) == w[at];
      });
      q.named_rate = phrase(over) + " as a share of " + phrase(under);
      q.measure = over;
      q.per = under;
      q.percent = true;
      return false;
    }
  }
  // "Paid amount as a percentage of claim amount": the first column's total over the second's.
  for (std::size_t i = 1; i + 3 < w.size(); ++i) {
    if (w[i] != "as" || (w[i + 1] != "a" && w[i + 1] != "the") || !shares.count(w[i + 2]) || w[i + 3] != "of") continue;
    Words before, after;
    for (std::size_t k = 0; k < i; ++k) before.insert(stem(w[k]));
    for (std::size_t k = i + 4; k < w.size() && w[k] != "by" && w[k] != "per" && w[k] != "for" && w[k] != "in"; ++k)
      after.insert(stem(w[k]));
    const Match over = best_column(p, before, ColumnKind::number), under = best_column(p, after, ColumnKind::number);
    if (over.score < 2 || under.score < 2 || over.name == under.name) continue;
    for (std::size_t k = i; k < i + 4; ++k) r.used.push_back(k);
    q.named_rate = phrase(over.name) + " as a share of " + phrase(under.name);
    q.measure = over.name;
    q.per = under.name;
    q.percent = true;
    return false;
  }
  for (const auto& rate : rates()) {
    std::size_t at = std::string::npos, length = 0;
    for (const auto& name : rate.names)
      if (at = said_at(r, name); at != std::string::npos) {
        length = name.size();
        break;
      }
    if (at == std::string::npos) continue;
    // A column of that name is the figure itself ("Margin", "CTR").
    bool own_column = false;
    for (const auto& c : p.columns)
      if (c.kind == ColumnKind::number && length == 1 && column_score(c.name, Words{r.ordered[at]}) >= 2) own_column = true;
    if (own_column) return false;
    std::string over = column_for(p, rate.over, ""), under = column_for(p, rate.under, over);
    if (rate.optional && (over.empty() || under.empty())) return false;
    for (std::size_t k = 0; k < length; ++k) r.used.push_back(at + k);
    if (over.empty() || under.empty()) {
      q.intent = Intent::unknown;
      q.reason = "has no " + std::string(over.empty() ? rate.over.front() : rate.under.front()) + " column to work out the " +
                 rate.label + " from";
      if (q.reason.find('$') != std::string::npos) q.reason.erase(q.reason.find('$'), 1);
      return true;
    }
    q.named_rate = rate.label;
    q.measure = over;
    q.per = under;
    q.percent = rate.percent;
    return false;
  }
  // "The response rate", "the return rate": a rate of a column's figure over something the
  // question does not say; the column's total would answer another question.
  static const Words not_a_share = {"growth", "hourly", "daily", "weekly", "monthly", "yearly", "annual", "run"};
  // "the hire rate" of a Hired column is the share of its records, read with the conditions.
  for (std::size_t i = 1; i < r.ordered.size() && r.flag_rate.empty(); ++i) {
    if (stem(r.ordered[i]) != "rate" || not_a_share.count(r.ordered[i - 1])) continue;
    for (const auto& c : p.columns) {
      if (c.kind != ColumnKind::number || column_score(c.name, Words{stem(r.ordered[i - 1])}) < 2) continue;
      // A column that is itself a rate ("Response Rate", a Discount of 0.15) is the figure.
      static const Words rates_already = {"rate", "ratio", "percent", "percentage", "pct", "discount", "margin", "share"};
      bool own = false;
      for (const auto& word : words_of(c.name)) own = own || rates_already.count(stem(word)) > 0;
      if (own) continue;
      r.used.push_back(i - 1);
      r.used.push_back(i);
      // "The signup rate" of web traffic is per session (or visit).
      if (auto sessions = column_for(p, {"session", "visit"}, c.name); !sessions.empty()) {
        q.named_rate = r.ordered[i - 1] + " rate";
        q.measure = c.name;
        q.per = sessions;
        q.percent = true;
        return false;
      }
      q.intent = Intent::unknown;
      q.reason =
          "can't tell what the " + r.ordered[i - 1] + " rate is taken over; ask for " + r.ordered[i - 1] + " per another column";
      return true;
    }
  }
  return false;
}

// A rate splits into the periods' or the groups' rates; these forms of it do not.
void refuse_rate_forms(Question& q) {
  if (q.per.empty() || q.intent == Intent::unknown) return;
  std::string why;
  if (q.intent == Intent::explain || q.intent == Intent::advice)
    why = "can't yet split a change in a rate (one total over another) by what drove it; ask for it by month or by a column";
  else if (q.cumulative) why = "can't add up a rate (one total over another) into a running total";
  else if (!q.within.empty()) why = "can't yet rank a rate (one total over another) within each value of another column";
  else if (q.rate || !q.share_of.empty() || q.share_of_whole) why = "can't yet work that out for a rate (one total over another)";
  if (!why.empty()) {
    q.intent = Intent::unknown;
    q.reason = why;
  }
}

}  // namespace velmora::agent
