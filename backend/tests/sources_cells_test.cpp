// The shared table of cell cases (fixtures/cell-cases.json) against the backend's reader: the
// interface's table reader runs the same table.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "sources/cells.hpp"

using namespace velmora::sources;
using nlohmann::json;

namespace {

// Runs each case of a JSON table through the cell parsers and compares the result with the
// expected value beside it, where null means the cell must be refused. The table is found relative
// to this source file, so the working directory does not matter.
json cases() {
  auto path = std::filesystem::path(__FILE__).parent_path() / ".." / ".." / "fixtures" / "cell-cases.json";
  std::ifstream in(path);
  return json::parse(in);
}

// "2024-03-01T08:30:00.250Z" as milliseconds, read without the code under test.
std::int64_t instant(const std::string& iso) {
  std::tm tm{};
  int ms = 0;
  EXPECT_EQ(std::sscanf(iso.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour, &tm.tm_min,
                        &tm.tm_sec, &ms),
            7)
      << iso;
  // tm counts years from 1900 and months from 0, so 2024 becomes 124 and March becomes 2.
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // timegm reads the fields as UTC, where mktime would shift them by the local zone. The example
  // above gives 1709281800 seconds, hence 1709281800250.
  return static_cast<std::int64_t>(timegm(&tm)) * 1000 + ms;
}

}  // namespace

TEST(SourcesCells, NumbersReadAsTheInterfaceReadsThem) {
  for (const auto& c : cases()["numbers"]) {
    auto got = parse_number_cell(c[0].get<std::string>());
    if (c[1].is_null()) EXPECT_FALSE(got) << c[0] << " gave " << got.value_or(0);
    else {
      ASSERT_TRUE(got) << c[0];
      EXPECT_DOUBLE_EQ(*got, c[1].get<double>()) << c[0];
    }
  }
}

TEST(SourcesCells, DatesReadAsTheInterfaceReadsThem) {
  for (const auto& c : cases()["dates"]) {
    auto got = parse_date_cell(c[0].get<std::string>());
    if (c[1].is_null()) EXPECT_FALSE(got) << c[0] << " gave " << got.value_or(0);
    else {
      ASSERT_TRUE(got) << c[0];
      EXPECT_EQ(*got, instant(c[1].get<std::string>())) << c[0];
    }
  }
}

TEST(SourcesCells, UtcDayAndTrim) {
  EXPECT_EQ(utc_day(0), "1970-01-01");
  // One millisecond before the epoch belongs to the previous day; a division that rounds toward
  // zero would give 1970-01-01.
  EXPECT_EQ(utc_day(-1), "1969-12-31");
  EXPECT_EQ(utc_day(instant("2024-02-29T23:59:59.999Z")), "2024-02-29");
  EXPECT_EQ(trim_cell("\xC2\xA0 North\xE2\x80\x82 "), "North");
  EXPECT_EQ(trim_cell("   "), "");
}
