/*
 * Checks how PortTable reads port names, and how it ties numbers to device paths in both
 * directions.
 */
#include <gtest/gtest.h>

#include "platform/port_table.h"

namespace corvane::testing {
namespace {

TEST(PortTable, NamesAndNumbers) {
  struct Case {
    const char* text;
    std::optional<int> number;
  } cases[] = {{"COM5", 5},
               {"com12", 12},
               {"7", 7},
               {"COM", std::nullopt},
               {"COMx", std::nullopt},
               {"/dev/pts/3", std::nullopt},
               {"", std::nullopt},
               {"COM-1", std::nullopt},
               {"-3", std::nullopt},
               {"COM 3", std::nullopt},
               {"COM0x0A", 10}};
  // The number may follow COM in any case or stand alone, and may be hexadecimal: "COM0x0A" gives
  // 10.
  for (const auto& c : cases) EXPECT_EQ(PortTable::ParseName(c.text), c.number) << c.text;
}

TEST(PortTable, OverridesAndAssignment) {
  PortTable table;
  table.Map(5, "/dev/pts/7");
  EXPECT_EQ(table.Path(5), "/dev/pts/7");
  EXPECT_EQ(table.NumberOf("/dev/pts/7"), 5);
  EXPECT_EQ(table.Assign("/dev/pts/7"), 5);  // already mapped: keeps its number
  // A path not yet mapped gets a number of its own. Which one is left open; it must only differ
  // from the 5 already taken and lead back to the path.
  auto n = table.Assign("/dev/pts/9");
  ASSERT_TRUE(n);
  EXPECT_NE(*n, 5);
  EXPECT_EQ(table.Path(*n), "/dev/pts/9");
}

}  // namespace
}  // namespace corvane::testing
