#pragma once
// Reading a cell's text as a number or a date, with the same rules as the interface's table
// reader (fixtures/cell-cases.json holds the cases both sides' tests run): currency marks,
// grouping commas and spaces, accounting parentheses and percent signs carry no value; a comma
// with one or two digits after it, or after the last point, is a decimal comma. Dates are ISO
// days and times, year/month/day, month/day/year (day first when the first part cannot be a
// month) and day-monthname-year; a date without a zone is UTC.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::sources {

std::optional<double> parse_number_cell(std::string_view text);
/// Milliseconds since the Unix epoch.
std::optional<std::int64_t> parse_date_cell(std::string_view text);
/// The UTC day of a point in time: "2025-03-09".
std::string utc_day(std::int64_t epoch_ms);
/// The text without the white space at either end (ASCII and the Unicode spaces in UTF-8).
std::string_view trim_cell(std::string_view text);

}  // namespace velmora::sources
