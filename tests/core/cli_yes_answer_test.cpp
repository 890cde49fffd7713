#include "cli/yes_answer.h"

#include <gtest/gtest.h>

namespace corvane::cli {
namespace {

TEST(CliYesAnswer, TakesYesAndDaInEitherAlphabetAndCaseAndNothingElse) {
  struct Case {
    const char* answer;
    bool yes;
  };
  const Case cases[] = {
      {"y", true},
      {"Y", true},
      {"yes", true},
      {"YES", true},
      {"Yes", true},
      {"д", true},
      {"Д", true},
      {"да", true},
      {"ДА", true},
      {"Да", true},
      {"дА", true},
      // As typed at a terminal: with the line's end, a Windows console's CR, spaces around.
      {"  да \r\n", true},
      {"\ty\r", true},
      {"", false},
      {"   ", false},
      {"n", false},
      {"no", false},
      {"нет", false},
      {"н", false},
      // Another word that starts like a yes is no yes.
      {"yess", false},
      {"дак", false},
      {"y e s", false},
      // Latin letters that look like Cyrillic ones are not them, and the other way round.
      {"дa", false},
      {"у", false},
      // A stray byte of a broken UTF-8 sequence is no letter.
      {"\xD0", false},
      {"д\xD0", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsYesAnswer(c.answer), c.yes) << '"' << c.answer << '"';
  }
}

}  // namespace
}  // namespace corvane::cli
