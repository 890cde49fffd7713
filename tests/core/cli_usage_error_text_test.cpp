#include "cli/usage_error_text.h"

#include <gtest/gtest.h>
#include <CLI/CLI.hpp>

#include <string>
#include <vector>

namespace corvane::cli {
namespace {

// A translation that shows which sentence was taken: its English pattern in brackets.
std::string Bracketed(const char* english) {
  return std::string("[") + english + "]";
}

// The usage error CLI11 throws for `arguments` on a small program with a command, a required
// argument, a number option, a flag, two options that exclude each other and one that needs
// another.
std::string ErrorOf(const std::vector<std::string>& arguments, bool translated) {
  CLI::App app("", "prog");
  app.require_subcommand(1);
  CLI::App* restore = app.add_subcommand("restore");
  std::string file;
  restore->add_option("FILE", file)->required();
  int count = 0;
  restore->add_option("--count", count);
  std::vector<int> pair;
  restore->add_option("--pair", pair)->expected(2);
  bool quiet = false;
  restore->add_flag("--quiet", quiet)->disable_flag_override();
  CLI::Option* a = restore->add_flag("--a");
  CLI::Option* b = restore->add_flag("--b");
  a->excludes(b);
  CLI::Option* c = restore->add_flag("--c");
  c->needs(a);
  std::vector<const char*> argv{"prog"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError& error) {
    return translated ? UsageErrorText(error, Bracketed) : UsageErrorText(error);
  }
  return "(parsed)";
}

TEST(CliUsageErrorText, EachOfCli11sSentencesBecomesItsPatternWithTheValuesItNamed) {
  struct Case {
    std::vector<std::string> arguments;
    const char* expected;
  };
  const Case cases[] = {
      {{"restore", "x.nast", "--bogus"}, "[The following argument was not expected: --bogus]"},
      {{"restore", "x.nast", "y", "--z"}, "[The following arguments were not expected: --z y]"},
      {{}, "[A subcommand is required]"},
      {{"restore"}, "[FILE is required]"},
      {{"restore", "x", "--count"}, "[--count: 1 required INT missing]"},
      {{"restore", "x", "--pair", "1"}, "[--pair: At least 2 required but received 1]"},
      {{"restore", "x", "--count", "many"}, "[Could not convert: --count = many]"},
      {{"restore", "x", "--quiet=false"}, "[quiet was given a disallowed flag override]"},
      {{"restore", "x", "--a", "--b"}, "[--a excludes --b]"},
      {{"restore", "x", "--c"}, "[--c requires --a]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(ErrorOf(c.arguments, true), c.expected);
  }
}

TEST(CliUsageErrorText, WithoutACatalogueIsCli11sOwnText) {
  // The tests run in English: the program's usage errors read as CLI11 writes them.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"restore", "x.nast", "--bogus"}, {}, {"restore"}, {"restore", "x", "--a", "--b"}}) {
    const std::string text = ErrorOf(arguments, false);
    EXPECT_EQ(text.find('['), std::string::npos) << text;
    EXPECT_NE(text, "(parsed)");
  }
  EXPECT_EQ(ErrorOf({"restore", "x.nast", "--bogus"}, false),
            "The following argument was not expected: --bogus");
}

TEST(CliUsageErrorText, BadNumberNamesOptionRangeAndText) {
  EXPECT_EQ(BadNumberUsage("--type", "x", WholeNumberWanted(0, 255)),
            "--type needs a whole number from 0 to 255 (decimal, or hexadecimal with 0x), not "
            "\"x\"");
}

}  // namespace
}  // namespace corvane::cli
