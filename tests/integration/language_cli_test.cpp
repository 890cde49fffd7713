// The programs in the technician's language: corvane-cli and corvane-sim as processes under the
// C locale (English) and under ru_RU.UTF-8 (Russian), reading the catalogue the build made.
#include <locale.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/texts.h"
#include "cli_test_support.h"
#include "support/scoped_environment.h"

namespace corvane::testing {
namespace {

constexpr const char* kRussian = "ru_RU.UTF-8";

// Whether the system has the Russian locale; without it a program cannot but speak English.
bool HasRussianLocale() {
  const locale_t russian = ::newlocale(LC_ALL_MASK, kRussian, nullptr);
  if (!russian) return false;
  ::freelocale(russian);
  return true;
}

// CI generates the locale (scripts/ensure-locale.sh), so there a missing one is a failure.
bool LocaleRequired() {
  return std::getenv("CI") != nullptr || std::getenv("CORVANE_REQUIRE_LOCALES") != nullptr;
}

ProcessResult RunIn(const char* locale, const std::string& program,
                    const std::vector<std::string>& args) {
  const ScopedEnvironment all("LC_ALL", locale);
  // LANGUAGE would be followed before LC_ALL's language.
  const ScopedEnvironment language("LANGUAGE", "");
  return RunProcess(program, args);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The columns a line takes on a terminal: one per character of UTF-8.
size_t Columns(const std::string& line) {
  return static_cast<size_t>(std::count_if(line.begin(), line.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

size_t WidestLine(const std::string& text) {
  size_t widest = 0;
  for (const std::string& line : Lines(text)) widest = std::max(widest, Columns(line));
  return widest;
}

// The option names a help mentions ("--port", "--dry-run"...): a translation keeps them all.
std::set<std::string> OptionNames(const std::string& text) {
  std::set<std::string> names;
  const std::regex option("--[a-z][a-z0-9-]*");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
       it != std::sregex_iterator(); ++it) {
    names.insert(it->str());
  }
  return names;
}

// The column where the description of the option line starting with `start` begins.
size_t DescriptionColumn(const std::string& help, const std::string& start) {
  for (const std::string& line : Lines(help)) {
    if (!line.starts_with(start)) continue;
    const size_t gap = line.find_first_not_of(' ', start.size());
    return gap == std::string::npos ? 0 : Columns(line.substr(0, gap));
  }
  return 0;
}

class LanguageCli : public ::testing::Test {
 protected:
  void SetUp() override {
    if (HasRussianLocale()) return;
    if (LocaleRequired()) {
      FAIL() << kRussian << " is not generated; scripts/ensure-locale.sh generates it";
    }
    GTEST_SKIP() << kRussian << " is not generated on this machine, so the programs cannot be "
                 << "run in Russian; scripts/ensure-locale.sh generates it";
  }
};

TEST_F(LanguageCli, HelpIsEnglishInTheCLocaleAndRussianInARussianOneWithTheSameLayout) {
  struct Case {
    const char* program;
    const char* optionLine;  // an option line whose description column is compared
    std::vector<std::string> english;
    std::vector<std::string> russian;
  };
  const Case cases[] = {
      {CORVANE_CLI_PATH,
       "  --port PORT",
       {"Usage: corvane-cli [OPTIONS] [COMMAND]", "\nOptions:\n", "\nCommands:\n",
        "the firmware image"},
       {"Использование: corvane-cli [ПАРАМЕТРЫ] [КОМАНДА]", "\nПараметры:\n", "\nКоманды:\n",
        "файл прошивки"}},
      {CORVANE_SIM_PATH,
       "  --line N",
       {"Usage: corvane-sim [OPTIONS]", "\nOptions:\n", "print this help and exit"},
       {"Использование: corvane-sim [ПАРАМЕТРЫ]", "\nПараметры:\n", "вывести эту справку и выйти"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const ProcessResult english = RunIn("C", c.program, {"--help"});
    const ProcessResult russian = RunIn(kRussian, c.program, {"--help"});
    ASSERT_EQ(english.status, 0) << english.err;
    ASSERT_EQ(russian.status, 0) << russian.err;
    for (const std::string& text : c.english) {
      EXPECT_NE(english.out.find(text), std::string::npos) << text;
      EXPECT_EQ(russian.out.find(text), std::string::npos) << text;
    }
    for (const std::string& text : c.russian) {
      EXPECT_NE(russian.out.find(text), std::string::npos) << text;
      EXPECT_EQ(english.out.find(text), std::string::npos) << text;
    }
    // Every option is still named, the columns line up by characters (a Cyrillic letter is
    // two bytes) where the English ones do, and no line is wider than the English help's.
    EXPECT_EQ(OptionNames(russian.out), OptionNames(english.out));
    const size_t column = DescriptionColumn(english.out, c.optionLine);
    EXPECT_GT(column, 0u);
    EXPECT_EQ(DescriptionColumn(russian.out, c.optionLine), column);
    EXPECT_LE(WidestLine(russian.out), WidestLine(english.out));
  }
}

TEST_F(LanguageCli, UsageErrorsAreTranslatedAndTheProductsOwnTextsStayAsDesigned) {
  const TempDir dir;
  const std::filesystem::path tooShort = dir.path() / "short.nast";
  WriteBytes(tooShort, {0x01, 0x00, 0x02});
  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::string english;
    std::string russian;  // empty: the same in both, a designed text
  };
  const Case cases[] = {
      {CORVANE_CLI_PATH,
       {"--bogus"},
       "The following argument was not expected: --bogus",
       "Лишний аргумент: --bogus"},
      {CORVANE_CLI_PATH,
       {"info", "--wait", "soon"},
       "--wait needs a number of seconds from 0 to 1000000000, not \"soon\"",
       "--wait: нужно "},
      {CORVANE_CLI_PATH,
       {"restore", tooShort.string()},
       std::string(text::kSettingsFileTooShort),
       ""},
      {CORVANE_SIM_PATH,
       {"--bogus"},
       "The following argument was not expected: --bogus",
       "Лишний аргумент: --bogus"},
      {CORVANE_SIM_PATH,
       {"--type", "x"},
       "--type needs a whole number from 0 to 255 (decimal, or hexadecimal with 0x), not \"x\"",
       "--type: нужно целое число от 0 до 255 (десятичное или шестнадцатеричное с 0x), а не \"x\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.english);
    const ProcessResult english = RunIn("C", c.program, c.args);
    const ProcessResult russian = RunIn(kRussian, c.program, c.args);
    EXPECT_EQ(english.status, 2);
    EXPECT_EQ(russian.status, 2);
    EXPECT_NE(english.err.find(c.english), std::string::npos) << english.err;
    const std::string& expected = c.russian.empty() ? c.english : c.russian;
    EXPECT_NE(russian.err.find(expected), std::string::npos) << russian.err;
    if (!c.russian.empty()) {
      EXPECT_EQ(russian.err.find(c.english), std::string::npos) << russian.err;
    }
  }
}

// A catalogue damaged on disk (cut short by a full disk or a broken copy, or with offsets that
// point outside it) is no reason for a program to crash: it speaks English, as without one.
// The program is run from a folder of its own, beside which it finds the catalogue the test
// made.
TEST_F(LanguageCli, ADamagedCatalogueLeavesTheProgramInEnglish) {
  namespace fs = std::filesystem;
  const fs::path built =
      fs::path(CORVANE_CLI_PATH).parent_path().parent_path() / "locale" / "ru" / "LC_MESSAGES";
  const std::vector<uint8_t> catalogue = FileBytes(built / "corvane.mo");
  ASSERT_GT(catalogue.size(), 64u);
  const auto word = [&catalogue](size_t at) {
    return static_cast<uint32_t>(catalogue[at] | catalogue[at + 1] << 8 | catalogue[at + 2] << 16 |
                                 catalogue[at + 3] << 24);
  };
  // The second English text's offset, far past the end of the file.
  std::vector<uint8_t> badOffset = catalogue;
  const size_t entry = word(12) + 8 + 4;
  for (int i = 0; i < 4; ++i) badOffset[entry + i] = static_cast<uint8_t>(0x7ffffff0 >> (8 * i));

  const TempDir dir;
  const fs::path program = dir.path() / "bin" / "corvane-cli";
  fs::create_directories(program.parent_path());
  fs::copy_file(CORVANE_CLI_PATH, program);
  fs::permissions(program, fs::perms::owner_all);
  const fs::path mo = dir.path() / "locale" / "ru" / "LC_MESSAGES" / "corvane.mo";
  fs::create_directories(mo.parent_path());
  const fs::path tooShort = dir.path() / "short.nast";
  WriteBytes(tooShort, {0x01, 0x00, 0x02});

  struct Case {
    const char* what;
    std::vector<uint8_t> catalogue;
    bool russian;
  };
  const Case cases[] = {
      {"the catalogue as built", catalogue, true},
      {"cut in half",
       std::vector<uint8_t>(catalogue.begin(), catalogue.begin() + catalogue.size() / 2), false},
      {"cut inside its header", std::vector<uint8_t>(catalogue.begin(), catalogue.begin() + 10),
       false},
      {"a text's offset past its end", badOffset, false},
      {"empty", {}, false},
  };
  const std::vector<std::vector<std::string>> commands = {{"--help"},
                                                          {"inspect", tooShort.string()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(mo, c.catalogue);
    for (const auto& args : commands) {
      SCOPED_TRACE(args.front());
      const ProcessResult english = RunIn("C", program.string(), args);
      const ProcessResult russian = RunIn(kRussian, program.string(), args);
      EXPECT_EQ(russian.status, english.status) << russian.err;
      EXPECT_NE(english.out, "");
      if (c.russian) {
        EXPECT_NE(russian.out, english.out);
      } else {
        EXPECT_EQ(russian.out, english.out);
        EXPECT_EQ(russian.err, english.err);
      }
    }
  }
}

}  // namespace
}  // namespace corvane::testing
