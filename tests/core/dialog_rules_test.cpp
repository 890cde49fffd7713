/*
 * Checks the rules behind the dialogs' input, each through a table of inputs and expected results:
 * limits for a typed baud rate, the characters a password takes, and the splitting of a file
 * filter.
 */
#include "app/dialog_rules.h"

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

TEST(DialogRulesTest, BaudRatesAreBroughtWithinTheDialogsBounds) {
  const struct {
    // Wider than the result on purpose: 1 << 40 cut to 32 bits would be 0 and come out as 110, not
    // 921600.
    int64_t typed;
    int32_t taken;
  } cases[] = {{50, 110},
               {110, 110},
               {57600, 57600},
               {921600, 921600},
               {9999999, 921600},
               {-5, 110},
               {int64_t{1} << 40, 921600}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(ClampDialogBaudRate(c.typed), c.taken);
  }
}

TEST(DialogRulesTest, PasswordsTakeLatinAndCyrillicLettersAndDigitsOnly) {
  const struct {
    // Being in the Cyrillic block is not enough: the combining marks 0x0483 and 0x0489 are
    // refused. So is é, a Latin letter outside ASCII.
    char32_t c;
    bool taken;
  } cases[] = {{U'0', true},  {U'9', true},    {U'a', true},    {U'Z', true},  {U'ж', true},
               {U'Ё', true},  {U'ѐ', true},    {U'ӿ', true},    {U' ', false}, {U'$', false},
               {U'_', false}, {0x0483, false}, {0x0489, false}, {U'é', false}, {U'\t', false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(c.c));
    EXPECT_EQ(IsPasswordCharacter(c.c), c.taken);
  }
}

TEST(DialogRulesTest, FileFiltersSplitIntoDescriptionAndPatterns) {
  const struct {
    const char* filter;
    const char* description;
    // Without a bar the whole text is the description and the pattern is "*".
    const char* patterns;
  } cases[] = {{"Файлы прошивок (*.rom)|*.rom", "Файлы прошивок (*.rom)", "*.rom"},
               {"Images|*.rom;*.bin", "Images", "*.rom;*.bin"},
               {"Everything", "Everything", "*"},
               {"|*.nast", "", "*.nast"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    const FileFilter split = SplitFileFilter(c.filter);
    EXPECT_EQ(split.description, c.description);
    EXPECT_EQ(split.patterns, c.patterns);
  }
}

}  // namespace
}  // namespace corvane::testing
