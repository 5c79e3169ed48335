// One total over another (revenue per unit, a click-through rate): overall, per group and per
// period, over the rows that have both figures.
#include "agent/workbench.hpp"
#include "agent/workbench_sql.hpp"

namespace velmora::agent {

// Tries the cached columns first and asks SQL only when they cannot serve. Nullopt means there is
// no ratio, because no row has both figures or the denominators add up to zero.
std::optional<double> Workbench::ratio(std::size_t source, const std::string& numerator, const std::string& denominator) const {
  const Rel& r = rels_.at(source);
  if (auto sums = fast_sums(r, numerator, denominator)) {
    if (sums->second == 0) return std::nullopt;  // also no rows: SQL's SUM is then NULL
    return sums->first / sums->second;
  }
  auto a = names_of(r, numerator).number, b = names_of(r, denominator).number;
  auto rows = query(r, "SUM(" + a + "), SUM(" + b + ")", a + " IS NOT NULL AND " + b + " IS NOT NULL", {});
  // SUM without GROUP BY returns a row even when nothing matches, holding NULLs, so the null test
  // is needed besides the empty one. A field the source lacks ends here too.
  if (rows.empty() || rows.front().null(1) || rows.front().real(1) == 0) return std::nullopt;
  return rows.front().real(0) / rows.front().real(1);
}

// Divides totals rather than averaging the rows' own ratios: rows of 10 / 1 and 10 / 4 give 20 / 5
// = 4, not 6.25.
std::vector<GroupValue> Workbench::ratio_by_group(std::size_t source, const std::string& group, const std::string& numerator,
                                                  const std::string& denominator) const {
  const Rel& r = rels_.at(source);
  auto g = names_of(r, group).text, a = names_of(r, numerator).number, b = names_of(r, denominator).number;
  std::vector<GroupValue> out;
  // Grouping on the trimmed text merges cells that differ only in outer spaces. HAVING leaves out
  // groups whose denominators cancel to zero, for which SQLite's division would give NULL.
  for (const auto& row : query(r, "trim(" + g + ") AS grp, SUM(" + a + ") / SUM(" + b + ") AS value, COUNT(*)",
                               "trim(" + g + ") <> '' AND " + a + " IS NOT NULL AND " + b + " IS NOT NULL", {},
                               "GROUP BY grp HAVING SUM(" + b + ") <> 0 ORDER BY value DESC, grp"))
    out.push_back({row.text(0), row.real(1), row.integer(2)});
  return out;
}

std::vector<Period> Workbench::ratio_by_period(std::size_t source, const std::string& date, const std::string& numerator,
                                               const std::string& denominator, Grain grain) const {
  const Rel& r = rels_.at(source);
  auto d = names_of(r, date).day, a = names_of(r, numerator).number, b = names_of(r, denominator).number;
  std::vector<Period> out;
  // The unary + changes no value; in SQLite it keeps an index on the day column from being used
  // for this condition. The count covers rows with a day and both figures.
  for (const auto& row : query(r, period_expr(grain, d) + " AS p, SUM(" + a + ") / SUM(" + b + "), COUNT(*)",
                               "+" + d + " IS NOT NULL AND " + a + " IS NOT NULL AND " + b + " IS NOT NULL", {},
                               "GROUP BY p HAVING SUM(" + b + ") <> 0 ORDER BY p"))
    out.push_back({row.text(0), row.real(1), row.integer(2)});
  return out;
}

}  // namespace velmora::agent
