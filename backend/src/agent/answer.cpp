/*
 * Turns the finished figures of one turn into the answer a user reads: Markdown text plus a JSON
 * block of cards. compose is the entry point; it picks a wording by the question's intent, writes
 * the fixed answers itself and hands the rest to totals, counts, grouped, trend, compared or
 * summary. These read an Analysis that must already be filled, since no source rows are read here.
 * The small helpers supply the shared pieces: names of sources and filters, measure labels, metric
 * and chart objects, closing notes. A null JSON part means the answer is text only.
 */
#include "agent/answer.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "agent/answer_parts.hpp"
#include "agent/format.hpp"

namespace velmora::agent {

// Gives the word put before a measure, as in "median revenue". The sum case leaves the switch, so
// "total" is also what any other value yields. measure_label handles counts and percentiles before
// it calls this, as those need a different word order.
std::string agg_word(Agg agg) {
  switch (agg) {
    case Agg::avg:
      return "average";
    case Agg::median:
      return "median";
    case Agg::min:
      return "minimum";
    case Agg::max:
      return "maximum";
    case Agg::percentile:
      return "percentile of";
    case Agg::distinct:
      return "distinct";
    case Agg::count:
      return "number of records";
    case Agg::sum:
      break;
  }
  return "total";
}

std::string kind_name(ColumnKind k) {
  switch (k) {
    case ColumnKind::number:
      return "number";
    case ColumnKind::date:
      return "date";
    case ColumnKind::text:
      break;
  }
  return "text";
}

std::string grain_name(Grain g) {
  switch (g) {
    case Grain::day:
      return "day";
    case Grain::week:
      return "week";
    case Grain::quarter:
      return "quarter";
    case Grain::year:
      return "year";
    case Grain::month:
      break;
  }
  return "month";
}

// Words one filter for the bracket after a source name. gt and lt are strict bounds and read only
// low or only high; between includes its ends and may be open on one side, which the lines after
// the switch sort out.
std::string filter_text(const Filter& f) {
  std::string values;
  for (std::size_t i = 0; i < f.values.size(); ++i) values += (i ? ", " : "") + md_cell(f.values[i]);
  switch (f.op) {
    case Filter::Op::in:
      return md_cell(f.column) + ": " + values;
    case Filter::Op::not_in:
      return md_cell(f.column) + " excluding " + values;
    case Filter::Op::gt:
      return md_cell(f.column) + " over " + (f.to_average ? "its average, " : "") + format_number(f.low);
    case Filter::Op::lt:
      return md_cell(f.column) + " under " + (f.to_average ? "its average, " : "") + format_number(f.high);
    case Filter::Op::between:
      // Equal ends mean a single value, so low 5 and high 5 read "Units: 5" and not "from 5 to 5".
      if (f.low == f.high) return md_cell(f.column) + ": " + format_number(f.low);
      break;
  }
  // Bounds of 1e300 and beyond mark an open side. Low 10 with high 1e300 gives "at least 10"; low
  // -1e300 with high 20 gives "at most 20". These tests must come before the two-sided wording,
  // which would print the huge number.
  if (f.high >= 1e300) return md_cell(f.column) + " at least " + format_number(f.low);
  if (f.low <= -1e300) return md_cell(f.column) + " at most " + format_number(f.high);
  return md_cell(f.column) + " from " + format_number(f.low) + " to " + format_number(f.high);
}

// Names the source with the conditions that narrow it, for example "Sales (Region: North; 2024)".
// With bounds false, one of two kinds of filter is left out: if share_column is empty, the number
// conditions (gt, lt, between); otherwise only the "in" filter on share_column, while number
// conditions stay.
std::string source_name(const Analysis& a, bool bounds, bool period) {
  if (!a.source) return "the data";
  const Question& q = a.question;
  std::vector<std::string> scope;
  // Without bounds: the whole a share is taken of, so without the share's own condition either.
  for (const auto& f : q.filters)
    if (bounds || (q.share_column.empty() ? f.op != Filter::Op::gt && f.op != Filter::Op::lt && f.op != Filter::Op::between
                                          : !(f.op == Filter::Op::in && f.column == q.share_column)))
      scope.push_back(filter_text(f));
  // The period comes after the filters, and only if the caller wants it and the question has a
  // label for it.
  if (period && !q.period_label.empty()) scope.push_back(md_cell(q.period_label));
  std::string name = md_cell(a.source->name);
  // The first condition opens the bracket and later ones follow a semicolon; the return closes the
  // bracket only if there was a condition.
  for (std::size_t i = 0; i < scope.size(); ++i) name += (i ? "; " : " (") + scope[i];
  return scope.empty() ? name : name + ")";
}

// Value is text that is already formatted. The description key is left out when empty, so a reader
// of the object must treat it as optional.
json metric(const std::string& title, const std::string& value, const std::string& description) {
  json m = {{"type", "metric"}, {"title", title}, {"value", value}};
  if (!description.empty()) m["description"] = description;
  return m;
}

json chart(const std::string& title, const std::vector<std::pair<std::string, double>>& points) {
  // Starting from an explicit array makes a chart without points carry [] and not null. Values are
  // rounded to two decimals, so 3.14159 becomes 3.14.
  json data = json::array();
  for (const auto& [label, value] : points) data.push_back({{"label", label}, {"value", std::round(value * 100.0) / 100.0}});
  return {{"type", "chart"}, {"title", title}, {"data", data}};
}

// Table column names come from the data; the view drops tables with a column called like a
// stored-row field, so such a name gets a suffix.
std::string table_column(const std::string& name) {
  // The comparison ignores case but the returned name keeps its own: "Note" becomes "Note
  // (value)". Going through unsigned char matters because tolower is undefined for negative char
  // values, which bytes of non-ASCII names can be.
  std::string lower;
  for (unsigned char c : name) lower.push_back(static_cast<char>(std::tolower(c)));
  static const std::vector<std::string> reserved = {"headers",  "total rows", "stored rows", "record key", "record_key",
                                                    "raw_data", "note",       "label",       "data type"};
  if (std::find(reserved.begin(), reserved.end(), lower) != reserved.end()) return name + " (value)";
  return name;
}

// Empty when there is no source or every row is stored, so callers can append it without a check.
// It opens with a blank line to stand as its own paragraph after the answer.
std::string truncation_note(const Analysis& a) {
  if (!a.source || a.source->total_rows <= a.profile.rows) return {};
  return "\n\n*The source has " + format_number(static_cast<double>(a.source->total_rows)) + " rows, of which " +
         format_number(static_cast<double>(a.profile.rows)) + " are stored; these figures cover the stored rows.*";
}

std::string findings_text(const std::vector<Finding>& findings) {
  if (findings.empty()) return {};
  std::string out = "\n\n**What stands out**\n";
  for (const auto& f : findings) out += "\n- " + f.title;
  return out;
}

json rich(const std::string& title, const std::string& summary, json components) {
  return {{"title", title}, {"summary", summary}, {"components", std::move(components)}};
}

namespace {

// Answers questions for one overall figure. The order of the branches matters: no values, then
// whole records, then a single special figure, then a rate over time, and last the plain sum or
// average.
Composed totals(const Analysis& a, const std::vector<Finding>& findings) {
  const Question& q = a.question;
  const auto& s = a.stats;
  std::string m = phrase(q.measure);
  // Handled first because the smallest, largest and average below mean nothing without a value.
  // The data's date range is added so the user can see whether the period asked for lies outside
  // it.
  if (s.count == 0)
    return {"I found no records in **" + source_name(a) + "** with a " + m + " value to add up." +
                (a.data_range ? " The data runs from " + a.data_range->first + " to " + a.data_range->second + "." : ""),
            nullptr};
  std::string text;
  if (q.record && !a.records.empty()) return records_text(a);
  // These questions have their answer in a.figure, not in the sum or average. It is optional, so
  // it has to be tested before it is dereferenced below.
  if (q.agg == Agg::median || q.agg == Agg::percentile || !q.per.empty() || q.agg == Agg::min || q.agg == Agg::max) {
    if (!a.figure) return {"I found no records in **" + source_name(a) + "** with the values to work that out.", nullptr};
    std::string label = measure_label(q);
    text = "The " + label + " in **" + source_name(a) + "** is **" + figure_text(q, *a.figure) + "**, over " +
           format_number(static_cast<double>(s.count)) + " records";
    // Replaces the sentence with one that gives both ends. All variants leave the sentence open,
    // so that the explanation of a ratio can still be added before the full stop.
    if (q.extremes)
      text = "The smallest " + m + " in **" + source_name(a) + "** is **" + format_number(s.min) + "** and the largest **" +
             format_number(s.max) + "**, over " + format_number(static_cast<double>(s.count)) + " records";
    if (!q.per.empty()) text += " (total " + m + " " + format_number(s.sum) + " divided by the total " + phrase(q.per) + ")";
    text += ".";
    if (a.range) text += " The records run from " + a.range->first + " to " + a.range->second + ".";
    text += truncation_note(a);
    return {text, rich(title_case(label), "Across " + format_number(static_cast<double>(s.count)) + " records.",
                       json::array({metric(title_case(label), figure_text(q, *a.figure)),
                                    metric("Records", format_number(static_cast<double>(s.count)))}))};
  }
  if (q.rate) {
    text = rate_text(a, s.sum, m) + findings_text(findings) + truncation_note(a);
    return {text, rich(title_case(m) + " per " + grain_name(*q.rate), "Across " + format_number(a.span) + " periods.",
                       json::array({metric("Total " + m, format_number(s.sum))}))};
  }
  if (q.agg == Agg::avg)
    text = "The average " + m + " in **" + source_name(a) + "** is **" + format_number(s.avg) + "** over " +
           format_number(static_cast<double>(s.count)) + " records (total " + format_number(s.sum) + ").";
  else
    text = "The total " + m + " in **" + source_name(a) + "** is **" + format_number(s.sum) + "** over " +
           format_number(static_cast<double>(s.count)) + " records (average " + format_number(s.avg) + ").";
  text = share_line(a, s.sum, "the total " + m) + text;
  text += " The smallest value is " + format_number(s.min) + " and the largest " + format_number(s.max) + ".";
  // The second measure follows the first one's aggregation: an average question gets its average,
  // any other its total. Its record count is its own and can differ from the first.
  if (!q.also_measure.empty())
    text += " The " + std::string(q.agg == Agg::avg ? "average " : "total ") + phrase(q.also_measure) + " is **" +
            format_number(q.agg == Agg::avg ? a.also_stats.avg : a.also_stats.sum) + "** over " +
            format_number(static_cast<double>(a.also_stats.count)) + " records.";
  if (a.range) text += " The records run from " + a.range->first + " to " + a.range->second + ".";
  text += findings_text(findings) + truncation_note(a);
  json components = json::array({metric("Total " + m, format_number(s.sum)), metric("Average " + m, format_number(s.avg)),
                                 metric("Records", format_number(static_cast<double>(s.count))),
                                 metric("Range", format_number(s.min) + " – " + format_number(s.max))});
  return {text, rich(title_case(m), "Across " + format_number(static_cast<double>(s.count)) + " records.", components)};
}

std::string examples(const Analysis& a) {
  std::string out = "\n\nQuestions I can answer from it, for example:\n";
  // example_questions returns names as they are in the data, so they pass through md_cell here,
  // where they enter Markdown.
  for (const auto& q : example_questions(a)) out += "\n- " + md_cell(q);
  return out;
}

}  // namespace

// Builds two to five questions from the columns. The record count and the summary are always
// there; the two grouped ones need a group and a measure, the monthly one a date and a measure.
std::vector<std::string> example_questions(const Analysis& a) {
  std::string group, date, measure = default_measure(a.profile);
  for (const auto& c : a.profile.columns) {
    // Takes the first text column with 2 to 50 different values. An order number with 1,000 values
    // is passed over and a region with 4 is taken: one value gives nothing to compare, and very
    // many make poor groups.
    if (c.kind == ColumnKind::text && group.empty() && c.distinct > 1 && c.distinct <= 50) group = c.name;
    if (c.kind == ColumnKind::date && date.empty()) date = c.name;
  }
  std::string name = a.source ? a.source->name : "the data";
  std::vector<std::string> out = {"How many records are in " + name + "?"};
  if (!group.empty() && !measure.empty()) {
    out.push_back("What are the top 5 " + phrase(group) + " values by " + phrase(measure) + "?");
    out.push_back("What is the average " + phrase(measure) + " by " + phrase(group) + "?");
  }
  if (!date.empty() && !measure.empty()) out.push_back("How did " + phrase(measure) + " develop by month?");
  out.push_back("Summarise " + name + ".");
  return out;
}

// Names the figure, most specific case first. The check for an empty measure comes early, so the
// later cases always have one to name. For a ratio, the last word of the divisor is used, or its
// whole name if words_of finds none, which keeps back() off an empty list.
std::string measure_label(const Question& q) {
  if (!q.distinct_of.empty()) return "number of different " + phrase(q.distinct_of) + " values";
  if (q.agg == Agg::count || q.measure.empty()) return "number of records";
  if (!q.named_rate.empty()) return q.named_rate;
  // "Distance Km" gives "per km"; "kWh" stays as written.
  if (!q.per.empty())
    return phrase(q.measure) + " per " +
           (phrase(q.per) == q.per ? q.per : phrase(stem(words_of(q.per).empty() ? q.per : words_of(q.per).back())));
  if (q.agg == Agg::percentile) {
    // Rounded, not cut off: 0.29 * 100 is slightly below 29 in floating point and would otherwise
    // become 28.
    int n = static_cast<int>(std::lround(q.fraction * 100));
    // 11, 12 and 13 take "th" despite their last digit, so 21 gives "21st" but 11 gives "11th".
    std::string suffix = n % 10 == 1 && n != 11 ? "st" : n % 10 == 2 && n != 12 ? "nd" : n % 10 == 3 && n != 13 ? "rd" : "th";
    return std::to_string(n) + suffix + " percentile of " + phrase(q.measure);
  }
  return agg_word(q.agg) + " " + phrase(q.measure);
}

// Rates of a few percent are told apart by their second decimal: 2.49% and 2.53%.
std::string figure_text(const Question& q, double value) {
  return q.percent ? format_number(value * 100) + "%" : format_number(value);
}

// Scale with this before calling chart, which rounds to two decimals: 0.02493 becomes 2.493 and
// then 2.49, whereas rounding first would leave 2. Pair it with chart_unit so the title states the
// same unit.
double chart_value(const Question& q, double value) { return q.percent ? value * 100 : value; }
std::string chart_unit(const Question& q) { return q.percent ? " (%)" : ""; }

// Changes the first byte only, so the rest of a label such as "average kWh" keeps its spelling.
std::string title_case(std::string s) {
  if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  return s;
}

// Chooses the answer by intent. Each case returns by itself except explain, advice and unknown,
// which leave the switch for the general reply at the end.
Composed compose(const Analysis& a, const TurnInput& in, const std::vector<Finding>& findings) {
  const Question& q = a.question;
  switch (q.intent) {
    case Intent::no_data:
      return {
          "There is no data in this workspace yet, so I have no figures to answer from. Import a CSV or Excel file "
          "on the Data screen, then ask again: for example how many records it holds, the top values of a column, "
          "totals by group or a trend by month.",
          nullptr};
    case Intent::context: {
      std::string text;
      if (in.workspace.company_name.empty() && in.workspace.description.empty())
        text =
            "This workspace has no business context yet. Add a company name and a description under Settings, "
            "Workspace, and I will take it into account.";
      else {
        // Either part may be missing here, but not both: without a name the text starts with "Your
        // business", without a description the name just gets a full stop.
        text = "**" + md_cell(in.workspace.company_name.empty() ? "Your business" : in.workspace.company_name) + "**";
        text += in.workspace.description.empty() ? "." : ": " + in.workspace.description;
      }
      // Sources are listed even when the workspace has no business context, so the reply still
      // tells the user something about the workspace.
      if (!a.all_sources.empty()) {
        text += "\n\nData sources in this workspace:";
        for (const auto& [s, n] : a.all_sources)
          text += "\n- " + md_cell(s->name) + " (" + format_number(static_cast<double>(n)) + " records)";
      }
      return {text, nullptr};
    }
    case Intent::account: {
      const auto& acc = in.account;
      std::string text = "Your workspace is on the **" + md_cell(acc.plan.empty() ? "free" : acc.plan) + "** plan. ";
      // A limit of 0 means none. The test also guards the division below, where 8,000 tokens of
      // 10,000 give a ratio of 0.8.
      if (acc.token_limit > 0) {
        text += "This month it has used **" + format_number(static_cast<double>(acc.tokens_used)) + "** of " +
                format_number(static_cast<double>(acc.token_limit)) + " AI tokens (" +
                format_percent(static_cast<double>(acc.tokens_used) / static_cast<double>(acc.token_limit)) + ").";
        if (acc.tokens_used >= acc.token_limit)
          text += " The monthly limit is reached: new questions are refused until the plan is upgraded or the month ends.";
      } else {
        text += "This month it has used **" + format_number(static_cast<double>(acc.tokens_used)) +
                "** AI tokens; the plan sets no monthly limit.";
      }
      text += "\n\nPlans and billing are managed in the Velmora portal, under Account.";
      json components = json::array({metric("Plan", acc.plan.empty() ? "free" : acc.plan),
                                     metric("Tokens used", format_number(static_cast<double>(acc.tokens_used)))});
      // The limit gets a card only if there is one; a card showing 0 would read as no tokens
      // allowed.
      if (acc.token_limit > 0) components.push_back(metric("Monthly limit", format_number(static_cast<double>(acc.token_limit))));
      return {text, rich("Plan and usage", "This calendar month.", components)};
    }
    case Intent::action:
      return {
          "I can't do that from the chat: I answer questions from this workspace's data and context. Team members, "
          "e-mail and account changes are handled in the Velmora portal and under Settings.",
          nullptr};
    case Intent::count_rows:
    case Intent::count_distinct:
      return counts(a, findings);
    case Intent::top_values:
    case Intent::group_agg:
      return grouped(a, findings);
    case Intent::total:
      return totals(a, findings);
    case Intent::trend:
      return trend(a, findings);
    case Intent::compare_periods:
      return compared(a);
    case Intent::summary:
      return summary(a, in, findings);
    case Intent::explain:  // answered by their own tools; reaching here means they found nothing to say
    case Intent::advice:
    case Intent::unknown:
      break;
  }
  std::string text = "I couldn't answer that from the data in this workspace";
  // The reason must read on from the source name as a predicate, without a full stop, since one is
  // added on the next line.
  if (!q.reason.empty()) text += ": **" + source_name(a) + "** " + q.reason;
  text += ".";
  // The columns and example questions need a source. Without one the reply ends after the first
  // sentence.
  if (a.source) {
    // The source as a whole: its record count is not that of the rows the question named.
    text += " **" + md_cell(a.source->name) + "** has " + format_number(static_cast<double>(a.profile.rows)) +
            " records with the columns ";
    for (std::size_t i = 0; i < a.profile.columns.size(); ++i) text += (i ? ", " : "") + md_cell(a.profile.columns[i].name);
    text += "." + examples(a);
  }
  return {text, nullptr};
}

}  // namespace velmora::agent
