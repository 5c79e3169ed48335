#pragma once
// Reading a question: which source it is about, which columns it names and what kind of answer
// it wants. Plain word rules over the source names and the profiled columns; no guessing beyond
// what the words and the data say.
#include <string>
#include <vector>

#include "agent/workbench.hpp"

namespace velmora::agent {

enum class Intent {
  no_data,         // the workspace has no data source
  count_rows,      // "how many orders are there"
  count_distinct,  // "how many products do we sell"
  top_values,      // "top 5 products by revenue", "which region sells most"
  group_agg,       // "revenue by region", "average units per channel"
  total,           // "total revenue", "average order value"
  trend,           // "revenue trend by month", "how did sales develop"
  summary,         // "summarise the sales data"
  context,         // "what does our business do"
  account,         // "what's our plan and billing status"
  action,          // "invite a team member": something the analyst cannot do
  unknown,         // nothing the data can answer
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
  /// A value of a text column the question names ("in the North"): only those rows count.
  std::string filter_column;
  std::string filter_value;
  /// A period the question names ("in March", "2024", "March 2025"): only rows of the date
  /// column within it count. 0 when none is named.
  int year = 0;
  int month = 0;  // 1 to 12
  /// "last month", "this year": the latest month or year present in the data, decided once the
  /// dates are known.
  bool latest_month = false;
  bool latest_year = false;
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

/// The measure a question means when it names none: money first, then quantities.
std::string default_measure(const Profile& p);

Question understand(const std::string& text, const std::vector<Source>& sources, const std::vector<Profile>& profiles);

}  // namespace velmora::agent
