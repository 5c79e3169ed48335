// Figures per day of the week, folded from the figures per day: sums and counts add up exactly,
// an average is the days' sum over their count, minima and maxima fold.
#include <algorithm>
#include <array>
#include <limits>

#include "agent/workbench.hpp"

namespace velmora::agent {

namespace {

// Monday 0 ... Sunday 6 of an ISO day "YYYY-MM-DD"; -1 for anything else.
int weekday_of(const std::string& day) {
  if (day.size() != 10 || day[4] != '-' || day[7] != '-') return -1;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (day[i] < '0' || day[i] > '9') return -1;
  int y = std::stoi(day.substr(0, 4)), m = std::stoi(day.substr(5, 2)), d = std::stoi(day.substr(8, 2));
  // Days since 1970-01-01 (a Thursday), after Howard Hinnant's days_from_civil.
  y -= m <= 2;
  const int era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = y - era * 400;
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const long days = static_cast<long>(era) * 146097 + doe - 719468;
  return static_cast<int>(((days % 7) + 7 + 3) % 7);
}

}  // namespace

const std::array<const char*, 7>& weekday_names() {
  static const std::array<const char*, 7> names = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
  return names;
}

std::optional<std::vector<GroupValue>> by_weekday(const Workbench& bench, std::size_t source, const std::string& date,
                                                  const std::string& measure, Agg agg) {
  if (agg != Agg::sum && agg != Agg::count && agg != Agg::avg && agg != Agg::min && agg != Agg::max) return std::nullopt;
  // Sums per day serve the average too: its count is that of the values summed.
  const Agg per_day = agg == Agg::avg ? Agg::sum : agg;
  std::array<double, 7> value{};
  std::array<std::int64_t, 7> count{};
  for (const auto& p : bench.by_period(source, date, measure, per_day, Grain::day)) {
    int w = weekday_of(p.label);
    if (w < 0 || p.count == 0) continue;
    if (count[w] == 0) value[w] = p.value;
    else if (agg == Agg::min) value[w] = std::min(value[w], p.value);
    else if (agg == Agg::max) value[w] = std::max(value[w], p.value);
    else value[w] += p.value;
    count[w] += p.count;
  }
  std::vector<GroupValue> out;
  for (int w = 0; w < 7; ++w)
    if (count[w] > 0)
      out.push_back({weekday_names()[w], agg == Agg::avg ? value[w] / static_cast<double>(count[w]) : value[w], count[w]});
  // Largest first, as every other split; the week's order among equal figures.
  std::stable_sort(out.begin(), out.end(), [](const GroupValue& a, const GroupValue& b) { return a.value > b.value; });
  return out;
}

}  // namespace velmora::agent
