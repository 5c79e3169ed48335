// Periods in a question: named months, quarters and halves, years, days, ranges ("from January
// to March", "between March and June"), relative periods ("last month", "the last 30 days",
// "year to date") and open ones ("since October"); question_periods.cpp turns them into days.
#include <algorithm>
#include <array>
#include <cstdio>

#include "agent/question_time.hpp"
#include "agent/question_words.hpp"

namespace velmora::agent {

namespace {

const std::array<const char*, 12> kMonths = {"january", "february", "march",     "april",   "may",      "june",
                                             "july",    "august",   "september", "october", "november", "december"};

// "15", "15th", "1st": a day of month `m` (1 to 12), or 0.
int day_of_month(const std::string& w, int m) {
  std::size_t n = 0;
  while (n < w.size() && std::isdigit(static_cast<unsigned char>(w[n]))) ++n;
  if (n == 0 || n > 2) return 0;
  std::string rest = w.substr(n);
  if (!rest.empty() && rest != "st" && rest != "nd" && rest != "rd" && rest != "th") return 0;
  static const std::array<int, 12> lengths = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int d = std::stoi(w.substr(0, n));
  return d >= 1 && d <= lengths[m - 1] ? d : 0;
}

int month_of(const std::vector<std::string>& w, std::size_t i) {
  const std::string& s = w[i];
  bool year_follows = i + 1 < w.size() && w[i + 1].size() == 4 && std::isdigit(static_cast<unsigned char>(w[i + 1][0]));
  static const std::vector<std::string> before = {"in",      "for", "during", "of",      "since", "from", "to",  "and",
                                                  "between", "vs",  "versus", "through", "until", "till", "than"};
  bool day_follows = i + 1 < w.size() && day_of_month(w[i + 1], 1) > 0;
  // "Summarise May", "revenue in May": the month, not the verb, at the end or after a command.
  static const std::vector<std::string> commands = {"summarise", "summarize", "show",   "analyse", "analyze",
                                                    "overview",  "review",    "report", "compare"};
  if (i + 1 == w.size() || (i > 0 && std::find(commands.begin(), commands.end(), w[i - 1]) != commands.end())) day_follows = true;
  bool guard_ok = year_follows || day_follows || (i > 0 && std::find(before.begin(), before.end(), w[i - 1]) != before.end());
  for (std::size_t m = 0; m < kMonths.size(); ++m) {
    std::string full = kMonths[m], short_name = full.substr(0, 3);
    // "may", "mar" and the short names are ordinary words too; they count only next to a year or
    // after a word that leads into a period.
    if (s == full && s != "may") return static_cast<int>(m) + 1;
    if ((s == full || (s == short_name && s != "mar") || (s == "sept" && m == 8)) && guard_ok) return static_cast<int>(m) + 1;
  }
  return 0;
}

int quarter_of(const std::vector<std::string>& w, std::size_t i) {
  const std::string& s = w[i];
  if (s.size() == 2 && s[0] == 'q' && s[1] >= '1' && s[1] <= '4') return s[1] - '0';
  static const std::array<const char*, 4> ordinals = {"first", "second", "third", "fourth"};
  if (i + 1 < w.size() && (w[i + 1] == "quarter" || w[i + 1] == "quarters"))
    for (std::size_t k = 0; k < ordinals.size(); ++k)
      if (s == ordinals[k]) return static_cast<int>(k) + 1;
  return 0;
}

// "H1", "the second half": 1 or 2, 0 when the word starts no half.
int half_of(const std::vector<std::string>& w, std::size_t i) {
  if (w[i] == "h1" || w[i] == "h2") return w[i][1] - '0';
  if (i + 1 < w.size() && w[i + 1] == "half") return w[i] == "first" ? 1 : w[i] == "second" ? 2 : 0;
  return 0;
}

bool is_year(const std::string& w) {
  return w.size() == 4 && (w.starts_with("19") || w.starts_with("20")) &&
         std::all_of(w.begin(), w.end(), [](unsigned char c) { return std::isdigit(c); });
}

// "over 2000", "between 1500 and 2000", "$2025": an amount, not a year ("between 2023 and 2024"
// stays two years).
bool bound_number(const std::vector<std::string>& w, std::size_t i, const std::string& lower) {
  static const std::set<std::string> before = {"over", "above", "under", "below", "than", "exceeding", "least", "most"};
  auto digits = [](const std::string& x) {
    return !x.empty() && std::all_of(x.begin(), x.end(), [](unsigned char c) { return std::isdigit(c); });
  };
  if (i > 0 && before.count(w[i - 1])) return true;
  if (i > 0 && w[i - 1] == "between" && i + 2 < w.size() && w[i + 1] == "and" && digits(w[i + 2]) && !is_year(w[i + 2]))
    return true;
  if (i > 1 && w[i - 1] == "and" && digits(w[i - 2]) && !is_year(w[i - 2])) return true;
  for (const char* sign : {"$", "\xE2\x82\xAC", "\xC2\xA3"})
    if (lower.find(std::string(sign) + w[i]) != std::string::npos) return true;
  return false;
}

}  // namespace

// "top 3 days", "best weeks": periods ranked, not the whole series.
bool ranks_periods(const std::vector<std::string>& w, const std::string& grain) {
  for (std::size_t i = 0; i + 1 < w.size(); ++i) {
    static const std::set<std::string> leads = {"top",     "best",      "worst",   "bottom",  "busiest", "quietest",
                                                "biggest", "strongest", "weakest", "highest", "lowest",  "largest"};
    if (!leads.count(w[i])) continue;
    std::size_t at = i + 1 < w.size() && number_word(w[i + 1]) > 0 ? i + 2 : i + 1;
    if (at < w.size() && stem(w[at]) == grain) return true;
  }
  return false;
}

std::vector<PeriodAsk> read_periods(const std::vector<std::string>& w, const std::string& lower,
                                    const std::set<std::string>& name_words, std::vector<std::size_t>& used) {
  struct Mention {
    PeriodAsk p;
    std::size_t at, end;
  };
  std::vector<Mention> found;
  // Days written out, "2025-03-15" (split into three words by then).
  std::vector<PeriodAsk> days;
  std::set<std::size_t> in_days;
  auto digits = [](const std::string& x, std::size_t n) {
    return x.size() == n && std::all_of(x.begin(), x.end(), [](unsigned char c) { return std::isdigit(c); });
  };
  for (std::size_t i = 0; i + 2 < w.size(); ++i)
    if (digits(w[i], 4) && digits(w[i + 1], 2) && digits(w[i + 2], 2) &&
        lower.find(w[i] + "-" + w[i + 1] + "-" + w[i + 2]) != std::string::npos) {
      int m = std::stoi(w[i + 1]), d = std::stoi(w[i + 2]);
      if (m < 1 || m > 12 || d < 1 || d > 31) continue;
      PeriodAsk p;
      p.day = w[i] + "-" + w[i + 1] + "-" + w[i + 2];
      days.push_back(p);
      for (std::size_t k = i; k <= i + 2; ++k) {
        used.push_back(k);
        in_days.insert(k);
      }
      if (i > 0 && w[i - 1] == "on") used.push_back(i - 1);
      i += 2;
    }
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (in_days.count(i)) continue;
    if (name_words.count(w[i])) continue;  // "sales 2024" names a source, not a year
    if (int m = month_of(w, i)) {
      PeriodAsk p;
      p.from_month = p.to_month = m;
      std::size_t at = i, end = i, day_at = 0;
      // "March 15", "March 15th, 2025", "the 15th of March", "15 March" ("top 10 March sales" is no day).
      static const std::set<std::string> ranks = {"top", "bottom", "best", "worst", "first", "last", "highest", "lowest"};
      int d = 0;
      if ((d = i + 1 < w.size() ? day_of_month(w[i + 1], m) : 0)) {
        day_at = end = i + 1;
      } else if ((d = i > 0 && !(i > 1 && ranks.count(w[i - 2])) ? day_of_month(w[i - 1], m) : 0)) {
        day_at = at = i - 1;
      } else if ((d = i > 1 && w[i - 1] == "of" ? day_of_month(w[i - 2], m) : 0)) {
        day_at = at = i - 2;
      }
      if (end + 1 < w.size() && is_year(w[end + 1])) p.year = std::stoi(w[++end]);
      // The 29th of February only in a year said to have one; otherwise the number stays unread.
      const bool leap = p.year % 4 == 0 && (p.year % 100 != 0 || p.year % 400 == 0);
      if (d == 29 && m == 2 && (p.year == 0 || !leap)) d = 0;
      if (d) {
        p.month_day = p.to_month_day = d;
        for (std::size_t k = day_at; k <= std::max(day_at, i); ++k) used.push_back(k);
      } else {
        at = i;
      }
      used.push_back(i);
      if (end != i && is_year(w[end])) used.push_back(end);
      found.push_back({p, at, end});
      i = end;
    } else if (int q = quarter_of(w, i)) {
      PeriodAsk p;
      p.from_month = q * 3 - 2;
      p.to_month = q * 3;
      std::size_t end = w[i].size() == 2 ? i : i + 1;
      if (end + 1 < w.size() && is_year(w[end + 1])) p.year = std::stoi(w[++end]);
      for (std::size_t k = i; k <= end; ++k) used.push_back(k);
      found.push_back({p, i, end});
      i = end;
    } else if (int h = half_of(w, i)) {
      PeriodAsk p;
      p.from_month = h == 1 ? 1 : 7;
      p.to_month = h == 1 ? 6 : 12;
      std::size_t end = w[i].size() == 2 ? i : i + 1;
      if (end + 2 < w.size() && w[end + 1] == "of" && is_year(w[end + 2])) end += 2;
      if (end + 1 < w.size() && is_year(w[end + 1])) ++end;
      if (is_year(w[end])) p.year = std::stoi(w[end]);
      for (std::size_t k = i; k <= end; ++k) used.push_back(k);
      found.push_back({p, i, end});
      i = end;
    } else if (is_year(w[i]) && !bound_number(w, i, lower)) {
      PeriodAsk p;
      p.year = std::stoi(w[i]);
      used.push_back(i);
      found.push_back({p, i, i});
    }
  }
  // "January and February 2026": a month listed without its year takes the year said after it.
  for (std::size_t k = found.size(); k-- > 1;) {
    PeriodAsk& p = found[k - 1].p;
    const PeriodAsk& next = found[k].p;
    const std::size_t gap = found[k].at - found[k - 1].end;
    static const std::set<std::string> joiners = {"and", "or", "vs", "versus"};
    if (p.year == 0 && p.from_month && next.from_month && next.year &&
        (gap == 1 || (gap == 2 && joiners.count(w[found[k - 1].end + 1]))))
      p.year = next.year;
  }
  // Two mentions joined by "to", "through", "until" or "-", or "between ... and": one range.
  // Asked how a figure changed "from Q1 to Q2" or "between March and April", the two are the
  // ends of the change, compared, not one range.
  static const std::set<std::string> change = {"growth", "grow",     "grew",      "change",   "changed",   "difference",
                                               "differ", "increase", "increased", "decrease", "decreased", "rise",
                                               "rose",   "fall",     "fell",      "drop",     "dropped",   "declined"};
  const bool ends_of_change = std::any_of(w.begin(), w.end(), [](const std::string& x) { return change.count(x) > 0; });
  std::vector<PeriodAsk> out;
  for (std::size_t k = 0; k < found.size(); ++k) {
    PeriodAsk p = found[k].p;
    // "to April", "to the 10th of April".
    const bool next_follows = k + 1 < found.size() && (found[k + 1].at == found[k].end + 2 ||
                                                       (found[k + 1].at == found[k].end + 3 && w[found[k].end + 2] == "the"));
    if (next_follows) {
      const std::string& joiner = w[found[k].end + 1];
      const std::string& lead = found[k].at > 0 ? w[found[k].at - 1] : std::string();
      bool between = lead == "between" && joiner == "and";
      bool compared = ends_of_change && ((lead == "from" && joiner == "to") || between);
      if (between) used.push_back(found[k].at - 1);
      if (compared) used.push_back(found[k].end + 1);
      else if (joiner == "to" || joiner == "through" || joiner == "until" || joiner == "till" || between) {
        const PeriodAsk& q = found[k + 1].p;
        if (p.from_month == 0) p.from_month = 1;
        p.to_month = q.to_month ? q.to_month : 12;
        p.to_month_day = q.to_month_day;
        p.to_year = q.year;
        if (p.year == 0) p.year = q.year;
        used.push_back(found[k].end + 1);
        ++k;
      }
    }
    // "since October", "after March", "before April": open at one end, up to the data's own.
    if (found[k].at > 0 && p.to_year == 0) {
      const std::string& lead = w[found[k].at - 1];
      p.open = lead == "since" ? 1 : lead == "after" ? 2 : lead == "before" ? -1 : 0;
      if (p.open) used.push_back(found[k].at - 1);
    }
    out.push_back(p);
  }
  out.insert(out.end(), days.begin(), days.end());
  // Relative periods, said against the data's latest day.
  static const std::vector<std::pair<std::string, int>> leads = {{"last", 0},    {"this", 0},     {"latest", 0}, {"past", 0},
                                                                 {"current", 0}, {"previous", 1}, {"prior", 1}};
  // Beside "this month", "last month" is the one before it.
  auto said_this = [&](const std::string& unit) {
    for (std::size_t k = 0; k + 1 < w.size(); ++k)
      if ((w[k] == "this" || w[k] == "current") && w[k + 1] == unit) return true;
    return false;
  };
  // "the same period last year": last year's days up to the day the data has reached this year.
  std::set<std::size_t> same_period;
  for (std::size_t i = 0; i + 3 < w.size(); ++i) {
    if (w[i] != "same" || (w[i + 1] != "period" && w[i + 1] != "time")) continue;
    std::size_t at = i + 2 + (w[i + 2] == "of" || w[i + 2] == "in");
    if (at + 1 >= w.size()) continue;
    const bool last_year = (w[at] == "last" || w[at] == "previous" || w[at] == "prior") && w[at + 1] == "year";
    const bool year_ago = w[at] == "a" && at + 2 < w.size() && w[at + 1] == "year" && w[at + 2] == "ago";
    if (!last_year && !year_ago) continue;
    PeriodAsk p;
    p.relative = "year";
    p.back = 1;
    p.to_date = true;
    out.push_back(p);
    for (std::size_t k = i; k <= at + 1 + year_ago; ++k) used.push_back(k), same_period.insert(k);
  }
  for (std::size_t i = 0; i + 1 < w.size(); ++i)
    for (const auto& [lead, back] : leads)
      if (!same_period.count(i) && w[i] == lead &&
          (w[i + 1] == "week" || w[i + 1] == "month" || w[i + 1] == "quarter" || w[i + 1] == "year")) {
        PeriodAsk p;
        p.relative = w[i + 1];
        p.back = back;
        if ((lead == "last" || lead == "past") && said_this(w[i + 1])) p.back = 1;
        out.push_back(p);
        used.push_back(i);
        used.push_back(i + 1);
      }
  // "last week vs the week before": the one before the latest, when nothing follows "before".
  for (std::size_t i = 1; i + 1 < w.size(); ++i)
    if (w[i - 1] == "the" && w[i + 1] == "before" && (i + 2 == w.size() || w[i + 2] == "and" || w[i + 2] == "by") &&
        (w[i] == "week" || w[i] == "month" || w[i] == "quarter" || w[i] == "year")) {
      PeriodAsk p;
      p.relative = w[i];
      p.back = 1;
      out.push_back(p);
      for (std::size_t k = i - 1; k <= i + 1; ++k) used.push_back(k);
    }
  // "today" and "yesterday": the latest day in the data and the one before.
  for (std::size_t i = 0; i < w.size(); ++i)
    if (w[i] == "today" || w[i] == "yesterday") {
      PeriodAsk p;
      p.relative = "day";
      p.back = w[i] == "yesterday" ? 1 : 0;
      out.push_back(p);
      used.push_back(i);
    }
  // "last 30 days", "past three months": a span up to the data's latest day.
  for (std::size_t i = 0; i + 2 < w.size(); ++i) {
    int n = number_word(w[i + 1]);
    std::string unit = w[i + 2];
    if (!unit.empty() && unit.back() == 's') unit.pop_back();
    if ((w[i] == "last" || w[i] == "past" || w[i] == "latest") && n > 0 && n <= 3660 &&
        (unit == "day" || unit == "week" || unit == "month")) {
      PeriodAsk p;
      p.relative = unit;
      p.span = n;
      out.push_back(p);
      for (std::size_t k = i; k <= i + 2; ++k) used.push_back(k);
    }
  }
  // "since the start of the year", "so far this year": the year to date.
  for (const char* phrase :
       {"since the start of the year", "since the beginning of the year", "so far this year", "this year so far"})
    if (auto at = lower.find(phrase); at != std::string::npos) {
      PeriodAsk p;
      p.relative = "year";
      p.to_date = true;
      out.push_back(p);
      const auto said = words_of(phrase);
      for (std::size_t i = 0; i + said.size() <= w.size(); ++i)
        if (std::equal(said.begin(), said.end(), w.begin() + static_cast<std::ptrdiff_t>(i)))
          for (std::size_t k = i; k < i + said.size(); ++k) used.push_back(k);
      return out;
    }
  if (lower.find("year to date") != std::string::npos || std::find(w.begin(), w.end(), "ytd") != w.end()) {
    PeriodAsk p;
    p.relative = "year";
    p.to_date = true;
    out.push_back(p);
    for (std::size_t i = 0; i < w.size(); ++i)
      if (w[i] == "ytd" ||
          ((w[i] == "year" || w[i] == "to" || w[i] == "date") && lower.find("year to date") != std::string::npos))
        used.push_back(i);
  }
  return out;
}

}  // namespace velmora::agent
