/*
 * Checks how number texts typed by a user are turned into values, and the message for a text that
 * is not accepted. Each table row gives a text with its limits and the expected value, where
 * nullopt means refused. The whole text has to be a number: signs, spaces and trailing characters
 * are refused rather than skipped.
 */
#include "base/number_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace corvane::testing {
namespace {

// Both limits are included, and a value outside them is refused, not clamped. The row
// 18446744073709551616 is one more than uint64_t holds, so it must not wrap round to 0. "12ab"
// gets the wider limit 0xFFFF because 0x12AB is 4779: with 255 as the limit, a wrong reading as
// hexadecimal would be refused anyway and go unnoticed.
TEST(NumberText, WholeNumbers) {
  constexpr uint64_t kAll = std::numeric_limits<uint64_t>::max();
  const struct {
    const char* text;
    uint64_t min;
    uint64_t max;
    std::optional<uint64_t> value;
  } cases[] = {
      {"0", 0, 255, 0},
      {"255", 0, 255, 255},
      {"256", 0, 255, std::nullopt},
      {"0x1F", 0, 255, 31},
      {"0XfF", 0, 255, 255},
      {"0x100", 0, 255, std::nullopt},
      {"007", 0, 255, 7},  // leading zeros are decimal, not octal
      {"3", 5, 10, std::nullopt},
      {"18446744073709551615", 0, kAll, kAll},
      {"18446744073709551616", 0, kAll, std::nullopt},
      {"", 0, 255, std::nullopt},
      {"0x", 0, 255, std::nullopt},
      {"-1", 0, 255, std::nullopt},
      {"+1", 0, 255, std::nullopt},
      {" 1", 0, 255, std::nullopt},
      {"1 ", 0, 255, std::nullopt},
      {"12ab", 0, 0xFFFF, std::nullopt},
      {"0x-1", 0, 255, std::nullopt},
      {"1.0", 0, 255, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseWholeNumber(c.text, c.min, c.max), c.value) << '"' << c.text << '"';
  }
}

// minExcluded decides whether the lower limit 0 itself is accepted, and goes by value, so "0.000"
// is refused like "0". The upper limit 1000 is included. Exponents, hexadecimal, "inf" and "nan"
// are forms strtod would take, but they are refused here.
TEST(NumberText, Amounts) {
  const struct {
    const char* text;
    bool minExcluded;
    std::optional<double> value;
  } cases[] = {
      {"2", false, 2.0},
      {"0.5", false, 0.5},
      {".5", false, 0.5},
      {"5.", false, 5.0},
      {"0", false, 0.0},
      {"0", true, std::nullopt},
      {"0.000", true, std::nullopt},
      {"1000", false, 1000.0},
      {"1000.5", false, std::nullopt},
      {"7372800", true, std::nullopt},  // above the largest
      {"-1", false, std::nullopt},
      {"+1", false, std::nullopt},
      {"1e3", false, std::nullopt},
      {"inf", false, std::nullopt},
      {"nan", false, std::nullopt},
      {"0x10", false, std::nullopt},
      {"1,5", false, std::nullopt},
      {"1..5", false, std::nullopt},
      {".", false, std::nullopt},
      {"", false, std::nullopt},
      {"soon", false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseDecimalNumber(c.text, 0, 1000, c.minExcluded), c.value) << '"' << c.text << '"';
  }
}

TEST(NumberText, UsageMessage) {
  EXPECT_EQ(
      BadNumberText("--type", "x", WholeNumberWanted(0, 255)),
      "--type needs a whole number from 0 to 255 (decimal, or hexadecimal with 0x), not \"x\"");
}

}  // namespace
}  // namespace corvane::testing
