// `backup` and `restore` run in-process on a fake machine: the replug question on a terminal,
// and the default backup folder.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <sstream>

#include "base/texts.h"
#include "cli/cli_app.h"
#include "cli/cli_session.h"
#include "settings/backup_file.h"
#include "settings_fake_device.h"
#include "support/borrowed.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

// Standard input as the program reads it, for one test.
class StandardInput {
 public:
  explicit StandardInput(const std::string& text) : text_(text) {
    saved_ = std::cin.rdbuf(text_.rdbuf());
  }
  // The old buffer goes back before text_ is destroyed, or cin would point at freed memory. An
  // answer without a newline, such as "YES", can leave cin at end of file, and later readers need
  // that cleared.
  ~StandardInput() {
    std::cin.rdbuf(saved_);
    std::cin.clear();
  }

 private:
  std::istringstream text_;
  std::streambuf* saved_;
};

// What one run left behind: its exit status and the text it wrote to each stream. Status 3 is a
// restore that was not confirmed.
struct Result {
  int status;
  std::string out, err;
};

// Runs the command line against one fake device that lives as long as the test. Its requests pile
// up over several Run calls, so a test that counts them anew clears the list in between.
class SettingsCliTest : public ::testing::Test {
 protected:
  SettingsCliTest() {
    f.device.SetTable({1, {{100, 20}}, 5});
    const std::vector<uint8_t> image(4064, 0x42);
    std::vector<uint8_t> withTable = image;
    WriteTable(withTable, {1, {{100, 20}}, 5});
    backup = dir.path() / "saved.nast";
    // The file takes the device's own version, and its image holds the same table as the device,
    // so the two match.
    const std::vector<uint8_t> file = BuildBackupFile(f.device.version, withTable);
    // The unnamed stream closes at the end of the statement, so the file is complete before a test
    // reads it.
    std::ofstream(backup, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));
  }

  Result Run(std::vector<std::string> args, bool stdinIsTerminal) {
    std::ostringstream out, err;
    cli::Environment environment{
        out,
        err,
        f.clock,
        f.priority,
        [this](const PortTable&) { return std::make_unique<BorrowedPorts>(f.ports); },
        [this](const PortTable&) { return std::make_unique<OneDevice>(); },
        [] { return 0; },
        false,
        stdinIsTerminal,
    };
    // These options go ahead of whatever the test passes, so a test gives just the command with
    // its own options, or --json before it.
    args.insert(args.begin(), {"corvane-cli", "--port", "COM3", "--quiet"});
    const int status = cli::RunCli(args, environment);
    return {status, out.str(), err.str()};
  }

  TempDir dir;
  SettingsFixture f;
  fs::path backup;
};

TEST_F(SettingsCliTest, OnATerminalOnlyYesGoesOn) {
  // The whole of err is compared with this, so the question has to appear exactly once, with no
  // second try after an answer that is not a Yes.
  const std::string question =
      std::string(text::kReplugQuestion) + std::string(text::kCliYesNoPrompt);
  // A Russian keyboard layout's "д" and "да" are a Yes as well.
  const char* const yes[] = {"y\n", "yes\n", " Y \n", "YES", "д\n", "Да\n", "ДА"};
  for (const char* answer : yes) {
    SCOPED_TRACE(answer);
    StandardInput input(answer);
    const Result r = Run({"restore", backup.string()}, true);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, question);
    EXPECT_EQ(r.out, std::string(text::kSettingsWritten) + "\n");
  }
  // The backup holds one region: one store for each Yes.
  EXPECT_EQ(f.device.Requests(cmdStoreRegion).size(), std::size(yes));

  f.device.requests.clear();
  // The empty string is end of input. "yes please" and "дак" start like a Yes, but the whole
  // trimmed answer has to match.
  for (const char* answer : {"n\n", "\n", "", "yes please\n", "нет\n", "дак\n"}) {
    SCOPED_TRACE(answer);
    StandardInput input(answer);
    const Result r = Run({"restore", backup.string()}, true);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, question + std::string(text::kCliNotConfirmed) + "\n");
    EXPECT_EQ(r.out, "");
  }
  EXPECT_TRUE(f.device.requests.empty());
}

TEST_F(SettingsCliTest, YesNeedsNoQuestionAndNoTerminalMeansNo) {
  StandardInput input("y\n");  // never read
  // Without a terminal the waiting "y" does not count; the run below needs --yes in its place.
  Result r = Run({"restore", backup.string()}, false);
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(f.device.requests.empty());
  EXPECT_NE(r.err.find(text::kCliNoTerminalToAsk), std::string::npos) << r.err;

  r = Run({"restore", backup.string(), "--yes"}, false);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, std::string(text::kSettingsWritten) + "\n");
}

// The restore reads the device's table, then writes its regions (and with --verify reads
// before and after): each phase's figure only goes up, and a phase never starts by showing the
// figure the last one ended at.
TEST_F(SettingsCliTest, TheRestoresPercentageNeverGoesBack) {
  for (const bool verify : {false, true}) {
    SCOPED_TRACE(verify ? "--verify" : "without --verify");
    std::vector<std::string> args{"--json", "restore", "--yes", backup.string()};
    if (verify) args.push_back("--verify");
    const Result r = Run(args, false);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::pair<std::string, int>> shown;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      const nlohmann::json event = nlohmann::json::parse(line);
      if (event.at("event") == "progress") {
        shown.emplace_back(event.at("label").get<std::string>(), event.at("percent").get<int>());
      }
    }
    ASSERT_FALSE(shown.empty());
    for (size_t i = 1; i < shown.size(); ++i) {
      // Figures are compared within one label only, because a new phase may drop from 100 back to
      // 0.
      if (shown[i].first != shown[i - 1].first) continue;
      EXPECT_GE(shown[i].second, shown[i - 1].second)
          << shown[i].first << " after " << shown[i - 1].second;
    }
    const auto writing = std::find_if(shown.begin(), shown.end(), [](const auto& figure) {
      return figure.first == text::kWritingSettings;
    });
    ASSERT_NE(writing, shown.end());
    EXPECT_EQ(writing->second, 0);
    EXPECT_EQ(shown.back(),
              std::make_pair(
                  std::string(verify ? text::kVerifyingSettings : text::kWritingSettings), 100));
  }
}

TEST_F(SettingsCliTest, BackupGoesIntoTheCurrentDirectoryWithoutDir) {
  const fs::path saved = fs::current_path();
  fs::current_path(dir.path());
  const Result r = Run({"backup"}, false);
  // The current directory belongs to the whole process. It goes back before the first ASSERT,
  // which could end the test early and leave later tests in this folder.
  fs::current_path(saved);
  EXPECT_EQ(r.status, 0) << r.err;
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix;
  // the substr below relies on it.
  ASSERT_EQ(r.out.rfind(text::kSettingsSavedTo, 0), 0u) << r.out;
  const std::string name = r.out.substr(text::kSettingsSavedTo.size());
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(\d{4}_\d\d_\d\d_\d\d_\d\d\.nast\n)"))) << name;
  // The name still ends in the output's newline, which is cut off here. The size is two version
  // bytes plus 4064 bytes of image.
  EXPECT_EQ(fs::file_size(dir.path() / name.substr(0, name.size() - 1)), 4066u);
}

}  // namespace
}  // namespace corvane::testing
