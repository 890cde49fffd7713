// `flash --dry-run` and `restore --dry-run` as processes against corvane-sim: the checks are
// the step's own, and the emulator hears nothing that writes, stores or restarts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/texts.h"
#include "cli_test_support.h"
#include "settings/backup_file.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

// Runs corvane-cli with --dry-run against an emulated device and checks both the answer and what
// the device was asked to do. One test walks a table of flash and restore cases, with an emulator
// per case that is stopped before its trace and memory dumps are examined. The other reads the
// --json events and checks where the plan stands among them. The settings built here are the
// emulator's starting memory and, without their first 32 bytes, the contents of both backups, so
// the two backups differ only in version.
constexpr int kConnect = 1, kErasePage = 2, kPutBuffer = 4, kReset = 6, kStoreRegion = 7,
              kLoadChunk = 10, kPrepareRegion = 12, kProgramRow = 20;

// 4096 bytes of settings memory whose block 1 holds a table of two regions, layout 3.
std::vector<uint8_t> Settings() {
  std::vector<uint8_t> memory(4096);
  for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(i * 13 + 5);
  // Clears the pattern from the table's surroundings, so that bytes not set below read as 0.
  std::fill(memory.begin() + 32, memory.begin() + 100, 0);
  // Little-endian words: the count 2, then from byte 4 an offset and a size per region, (100, 20)
  // and (200, 36). The restore cases expect 48 bytes, which is (20 - 4) + (36 - 4), not the full
  // 56.
  const uint8_t table[] = {2, 0, 0, 0, 100, 0, 20, 0, 200, 0, 36, 0};
  std::copy(std::begin(table), std::end(table), memory.begin() + 32);
  // Only the low byte is set; the high byte is still 0 from the fill, which makes the word 3.
  memory[32 + 60] = 3;
  return memory;
}

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

class DryRunCliTest : public ::testing::Test {
 protected:
  fs::path Path(const char* name) const { return dir_.path() / name; }

  TempDir dir_;
};

TEST_F(DryRunCliTest, ChecksAsTheStepDoesAndTheEmulatorHearsNoWrite) {
  const std::vector<uint8_t> settings = Settings();
  WriteBytes(Path("start.bin"), settings);
  // The 7 bytes past the third page are not counted in the plan: 3 * 16384 = 49152 bytes, or
  // 0xC000, hence the last address 0x1D00BFFF.
  WriteBytes(Path("image.rom"), RomImage(3 * 16384 + 7));
  const std::vector<uint8_t> image(settings.begin() + 32, settings.end());
  WriteBytes(Path("fit.nast"), BuildBackupFile(0x0100, image));
  WriteBytes(Path("other.nast"), BuildBackupFile(0x0101, image));
  const struct {
    const char* name;
    std::vector<std::string> sim;
    std::vector<std::string> command;
    int status;
    std::string says;  // on stdout when it would run, else on stderr
  } cases[] = {
      {"flash",
       {},
       {"flash", "--dry-run", Path("image.rom").string()},
       0,
       "Dry run: the update would erase 3 pages and program 24 rows, 49152 bytes, at physical "
       "addresses 0x1D000000 to 0x1D00BFFF; nothing was written.\n"},
      {"flash of an image for another device",
       {"--type", "2"},
       {"flash", "--dry-run", Path("image.rom").string()},
       1,
       std::string(text::kTypeMismatch) +
           "\nThe file is for device type 1, version 0x0100; the device is type 2, version "
           "0x0100.\n"},
      {"restore, without --yes and with no terminal to ask on",
       {},
       {"restore", "--dry-run", Path("fit.nast").string()},
       0,
       "Dry run: the restore would write 2 regions, 48 bytes; nothing was written.\n"},
      {"restore of another version",
       {},
       {"restore", "--dry-run", Path("other.nast").string()},
       1,
       std::string(text::kSettingsVersionMismatch) +
           "\nThe backup holds settings of version 0x0101; the device has version 0x0100.\n"},
      {"restore onto a device of the backup's version",
       {"--device-version", "0x0101"},
       {"restore", "--dry-run", Path("other.nast").string()},
       0,
       "Dry run: the restore would write 2 regions"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> options = c.sim;
    options.insert(
        options.end(),
        {"--settings", Path("start.bin").string(), "--save-settings", Path("saved.bin").string(),
         "--save-flash", Path("flash.bin").string(), "--trace", Path("sim.trace").string()});
    // The cases share these paths, so what an earlier case left must not be taken for this one's
    // result.
    fs::remove(Path("sim.trace"));
    fs::remove(Path("flash.bin"));
    SimProcess sim(options);
    std::vector<std::string> args{"--port", sim.Path(), "--quiet"};
    args.insert(args.end(), c.command.begin(), c.command.end());
    const ProcessResult r = RunCli(args);
    // The dumps and the trace are complete only once the emulator has stopped.
    sim.Stop();
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(Contains(c.status == 0 ? r.out : r.err, c.says)) << r.out << r.err;
    EXPECT_FALSE(Contains(r.err, text::kReplugQuestion)) << r.err;

    const auto commands = ReceivedCommands(Path("sim.trace"));
    EXPECT_EQ(commands.at(kConnect), 1);
    // Reading blocks is not in this list, since a dry run may read the device for its checks. A
    // command that was not received has no entry, hence count() here and not at(), which would
    // throw.
    for (const int writing :
         {kErasePage, kLoadChunk, kProgramRow, kPrepareRegion, kPutBuffer, kStoreRegion, kReset}) {
      EXPECT_EQ(commands.count(writing), 0u) << "command " << writing;
    }
    EXPECT_TRUE(FileBytes(Path("saved.bin")) == settings);
    const std::vector<uint8_t> flash = FileBytes(Path("flash.bin"));
    // 0xFF is the erased state, so one programmed row of the image would show here.
    EXPECT_TRUE(std::all_of(flash.begin(), flash.end(), [](uint8_t b) { return b == 0xFF; }));
  }
}

TEST_F(DryRunCliTest, ThePlanIsAnEventAfterTheStep) {
  WriteBytes(Path("image.rom"), RomImage(2 * 16384 + 7));
  SimProcess sim;
  const ProcessResult r =
      RunCli({"--port", sim.Path(), "--json", "flash", "--dry-run", Path("image.rom").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<nlohmann::json> events;
  std::istringstream lines(r.out);
  // A line on stdout that is not JSON makes parse() throw, which fails the test.
  for (std::string line; std::getline(lines, line);) events.push_back(nlohmann::json::parse(line));
  // Stops the test here, because the indexes below count back from the end and would wrap around
  // with fewer than three events.
  ASSERT_GE(events.size(), 3u) << r.out;
  const nlohmann::json& plan = events[events.size() - 2];
  EXPECT_EQ(plan["event"], "plan");
  EXPECT_EQ(plan["step"], "flash");
  EXPECT_EQ(plan["pages"], 2);
  // 2 pages of 8 rows; 2 * 16384 = 32768 bytes, or 0x8000, which puts the last address at
  // 0x1D007FFF.
  EXPECT_EQ(plan["rows"], 16);
  EXPECT_EQ(plan["bytes"], 32768);
  EXPECT_EQ(plan["first_address"], "0x1D000000");
  EXPECT_EQ(plan["last_address"], "0x1D007FFF");
  EXPECT_EQ(events[events.size() - 3]["event"], "step_finished");
  EXPECT_EQ(events.back()["event"], "finished");
  EXPECT_EQ(events.back()["exit_status"], 0);
}

}  // namespace
}  // namespace corvane::testing
