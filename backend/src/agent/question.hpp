#pragma once
// Reading a question: which source it is about, which columns it names and what kind of answer
// it wants. Plain word rules over the source names and the profiled columns; no guessing beyond
// what the words and the data say.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent/workbench.hpp"

namespace velmora::agent {

enum class Intent {
  no_data,          // the workspace has no data source
  count_rows,       // "how many orders are there"
  count_distinct,   // "how many products do we sell"
  top_values,       // "top 5 products by revenue", "which region sells most"
  group_agg,        // "revenue by region", "average units per channel"
  total,            // "total revenue", "average order value"
  trend,            // "revenue trend by month", "how did sales develop"
  summary,          // "summarise the sales data"
  context,          // "what does our business do"
  compare_periods,  // "compare Q1 and Q2": one figure per named period, side by side
  explain,          // "why did revenue drop in March": the change split by what drove it
  advice,           // "what should I do to grow online sales": recommendations from the figures
  account,          // "what's our plan and billing status"
  action,           // "invite a team member": something the analyst cannot do
  unknown,          // nothing the data can answer
};

/// A period as the question says it. Months and quarters without a year are read against the
/// data's dates; relative ones ("last month", "this quarter", "year to date") against its latest day.
struct PeriodAsk {
  int year = 0;        // 0: not said
  int from_month = 0;  // 1 to 12; 0: the whole year
  int to_month = 0;
  std::string relative;  // "", "week", "month", "quarter", "year"
  int back = 0;          // relative: 0 the latest, 1 the one before
  bool to_date = false;  // "year to date"
  int to_year = 0;       // "from March 2024 to February 2025"
  int span = 0;          // "last 30 days": that many days, weeks or months up to the latest day
  std::string day;       // "on 2025-03-15": that one day (ISO)
  /// "on March 15": the days of `from_month` and `to_month` the period starts and ends on (its
  /// year as for the month); 0: the month's first and last day.
  int month_day = 0, to_month_day = 0;
  /// "since October" (1: from it to the latest day), "after October" (2), "before April" (-1).
  int open = 0;
};

struct Question {
  Intent intent = Intent::unknown;
  std::size_t source = 0;  // index into the sources
  std::string group;       // text column to group by
  std::string measure;     // number column to add up or average
  std::string date;        // date column of a trend
  Agg agg = Agg::sum;
  Grain grain = Grain::month;
  int limit = 0;           // 0: every group
  bool ascending = false;  // "lowest", "least", "worst"
  /// Conditions on the rows the question names: "in the North", "excluding Wholesale",
  /// "over $1000", "North and South".
  std::vector<Filter> filters;
  /// The periods the question names, as said; two or more are compared. `resolve_periods`
  /// turns the first into the day range the rows are narrowed to.
  std::vector<PeriodAsk> periods;
  std::string from_day, to_day;  // [from, to), ISO days; empty: every row
  std::string period_label;      // "March 2025", "Q3 2025", "January to March 2025"
  bool period_complete = true;   // false: the data ends inside the period
  /// For quantiles: the fraction (0.5 the median, 0.9 the 90th percentile).
  double fraction = 0.5;
  /// A derived measure: `measure` per unit of this one ("revenue per unit").
  std::string per;
  /// A rate known by its name ("click-through rate", "ROAS"): `measure` over `per`, so named.
  std::string named_rate;
  /// The figure is a fraction shown as a percentage (a click-through or conversion rate).
  bool percent = false;
  /// "What share of revenue comes from Online": the value of `group` whose part of the whole leads.
  std::string share_of;
  /// "Top 2 products in each region": `group` ranked within each value of this column.
  std::string within;
  /// "the difference between North and South": two groups, and how far apart they are.
  bool difference = false;
  /// "the ratio of Online to Retail revenue": the first value's figure over the second's.
  std::vector<std::string> ratio;
  /// "the growth month over month": each period's change from the one before, beside it.
  bool changes = false;
  /// "the minimum and maximum revenue": both ends of the measure (agg is min).
  bool extremes = false;
  /// "revenue and units by region": a second number column, given beside `measure`.
  std::string also_measure;
  /// "Which products did not sell in the West?": the values of `group` with no records where the
  /// question's conditions and period hold.
  bool absent = false;
  /// "Which region had the highest revenue in each quarter": the value leading each period, named.
  bool leader_each = false;
  /// "cumulative revenue by month": the running total beside each period.
  bool cumulative = false;
  /// "Which order had the highest revenue": the `limit` records with the highest (lowest) measure.
  bool record = false;
  /// "What percent of orders are over $1,000": the figure also as a part of the same figure
  /// without the number bounds.
  bool share_of_whole = false;
  /// With share_of_whole: "what share of tickets are High or Urgent" is of the values named in
  /// this column's condition, the whole without it (empty: the whole without the number bounds).
  std::string share_column;
  /// "Average revenue per day": the total spread over the days (weeks, ...) of the span asked.
  std::optional<Grain> rate;
  /// "Which regions had revenue over 50,000", "products with more than 60 orders": a bound on each
  /// group's figure (`column` empty: on its number of records), not on the records.
  std::optional<Filter> having;
  /// "Average revenue per customer": the groups' totals averaged over the groups, one figure.
  bool group_mean = false;
  /// "Which country has the most customers": the different values of this column per group.
  std::string distinct_of;
  /// "Which day of the week sells most": `group` names the weekdays of `date`, not a column.
  bool weekday = false;
  /// "Which month had the highest revenue": the period to name, not the whole series.
  bool best_period = false;
  /// Words of the question the reading could not place, as the user wrote them.
  std::vector<std::string> unread;
  /// Misspelt names read as known ones: {as written, the name used}.
  std::vector<std::pair<std::string, std::string>> corrected;
  /// Other sources that fit the question exactly as well as the chosen one.
  std::vector<std::size_t> also_fitting;
  /// Why the question cannot be answered, for the unknown intent ("has no date column").
  std::string reason;
};

/// Lower-case words of a text, split at anything that is not a letter or digit, camel case
/// split too ("unitPrice" -> "unit", "price").
std::vector<std::string> words_of(const std::string& text);
/// The word without a plural ending: "regions" -> "region", "categories" -> "category".
std::string stem(const std::string& word);
/// Display name of a column in running text: "Revenue" -> "revenue", "SKU" stays.
std::string phrase(const std::string& column);
/// The number column a single word names by its own words ("clicks" for Clicks), or "".
std::string number_column_named(const Profile& p, const std::string& word);
/// The number column named by that one word alone ("Transactions" for "transaction"): a count per
/// row that "how many transactions" adds up, not the records themselves.
bool whole_column_named(const Profile& p, const std::string& stemmed);

/// The measure a question means when it names none: money first, then quantities.
std::string default_measure(const Profile& p);
/// The first date column of a source, which dates its records unless a question names another.
std::string first_date(const Profile& p);

Question understand(const std::string& text, const std::vector<Source>& sources, const std::vector<Profile>& profiles);

/// The day range of a period, read against the first and last day of the data (nullopt: no
/// dates). `label` says what was used ("March 2025, the latest month in the data").
struct DayRange {
  std::string from, to, label;
  bool complete = true;  // false: the data ends inside it
};
std::optional<DayRange> resolve_period(const PeriodAsk& p, const std::optional<std::pair<std::string, std::string>>& data);

/// Fills from_day, to_day and period_label from the first period asked.
void resolve_periods(Question& q, const std::optional<std::pair<std::string, std::string>>& data);

}  // namespace velmora::agent
