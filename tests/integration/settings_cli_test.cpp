// `corvane-cli backup` and `corvane-cli restore` as processes against corvane-sim on a
// pseudo-terminal: the whole service cycle, and every way they end early.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/texts.h"
#include "cli/cycle_texts.h"
#include "cli_test_support.h"
#include "settings/backup_file.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kConnect = 1, kPutBuffer = 4, kReadBlock = 5, kStoreRegion = 7, kPrepareRegion = 12;

struct Region {
  uint16_t offset, size;
};
// Region 2 sends nothing (Size 4); region 5 ends with the settings memory.
const std::vector<Region> kRegions = {{64, 36}, {150, 4}, {200, 100}, {1000, 1000}, {3000, 1096}};
constexpr uint16_t kLayout = 0x0207;

void PutWord(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

// 4096 bytes of settings memory, no two neighbours alike, with the region table at block 1.
std::vector<uint8_t> Settings(uint16_t layout = kLayout, int32_t count = 5) {
  std::vector<uint8_t> memory(4096);
  uint32_t x = 0x12345678;
  for (auto& b : memory) {
    x = x * 1103515245 + 12345;
    b = static_cast<uint8_t>(x >> 16);
  }
  std::fill(memory.begin() + 32, memory.begin() + 100, 0);
  for (int i = 0; i < 4; ++i) memory[32 + i] = static_cast<uint8_t>(count >> (8 * i));
  for (size_t i = 0; i < kRegions.size(); ++i) {
    PutWord(memory, 32 + 4 * (i + 1), kRegions[i].offset);
    PutWord(memory, 32 + 4 * (i + 1) + 2, kRegions[i].size);
  }
  PutWord(memory, 32 + 60, layout);
  return memory;
}

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

class SettingsCliTest : public ::testing::Test {
 protected:
  // Starts the emulator on `settings`, saving its memory and trace in the temp folder.
  void StartSim(const std::vector<uint8_t>& settings, std::vector<std::string> options = {}) {
    WriteBytes(dir_.path() / "start.bin", settings);
    options.insert(options.end(),
                   {"--settings", (dir_.path() / "start.bin").string(), "--save-settings",
                    Saved().string(), "--trace", Trace().string()});
    sim_.emplace(options);
  }
  // Stops the emulator: its saved memory and trace are complete afterwards.
  void StopSim() { sim_->Stop(); }
  ProcessResult Cli(const std::vector<std::string>& command) {
    std::vector<std::string> args{"--port", sim_->Path(), "--quiet"};
    args.insert(args.end(), command.begin(), command.end());
    return RunCli(args);
  }
  fs::path Saved() const { return dir_.path() / "saved.bin"; }
  fs::path Trace() const { return dir_.path() / "sim.trace"; }
  fs::path Backups() {
    const fs::path folder = dir_.path() / "backups";
    fs::create_directories(folder);
    return folder;
  }
  std::vector<fs::path> BackupFiles() { return BackupFilesIn(Backups()); }
  static std::vector<fs::path> BackupFilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    return files;
  }
  // A backup file for the emulator's default version holding `memory`'s blocks 1 to 127.
  fs::path BackupOf(const std::vector<uint8_t>& memory, uint16_t version = 0x0100) {
    const fs::path path = dir_.path() / "made.nast";
    WriteBytes(path,
               BuildBackupFile(version, std::vector<uint8_t>(memory.begin() + 32, memory.end())));
    return path;
  }
  bool AnythingWritten() {
    const auto commands = ReceivedCommands(Trace());
    return commands.count(kPrepareRegion) + commands.count(kPutBuffer) +
               commands.count(kStoreRegion) >
           0;
  }

  TempDir dir_;
  std::optional<SimProcess> sim_;
};

// Backup, a firmware update that changes the settings, restore: every region is back but for
// its last 4 bytes, which like block 0 and the bytes between regions keep the new values.
TEST_F(SettingsCliTest, TheSettingsOfABackupComeBackAfterTheyChanged) {
  const std::vector<uint8_t> original = Settings();
  StartSim(original);
  const auto backup = Cli({"backup", "--dir", Backups().string()});
  StopSim();
  ASSERT_EQ(backup.status, 0) << backup.err;
  ASSERT_EQ(BackupFiles().size(), 1u);
  const fs::path file = BackupFiles()[0];
  EXPECT_EQ(backup.out, std::string(text::kSettingsSavedTo) + file.filename().string() + "\n");
  EXPECT_TRUE(
      std::regex_match(file.filename().string(), std::regex(R"(\d{4}_\d\d_\d\d_\d\d_\d\d\.nast)")));
  const std::vector<uint8_t> bytes = FileBytes(file);
  ASSERT_EQ(bytes.size(), 4066u);
  const BackupContents contents = ReadBackupFile(bytes);
  EXPECT_EQ(contents.version, 0x0100);
  EXPECT_TRUE(contents.image == std::vector<uint8_t>(original.begin() + 32, original.end()));
  EXPECT_EQ(ReceivedCommands(Trace()), (std::map<int, int>{{kConnect, 1}, {kReadBlock, 127}}));

  std::vector<uint8_t> changed = original;
  for (size_t i = 0; i < changed.size(); ++i) {
    if (i < 32 || i >= 100) changed[i] ^= 0xA5;  // all but the region table
  }
  StartSim(changed);
  const auto restore = Cli({"restore", file.string(), "--yes"});
  StopSim();
  ASSERT_EQ(restore.status, 0) << restore.err;
  EXPECT_EQ(restore.out, std::string(text::kSettingsWritten) + "\n");
  EXPECT_EQ(restore.err, "");

  const std::vector<uint8_t> after = FileBytes(Saved());
  ASSERT_EQ(after.size(), 4096u);
  for (size_t i = 0; i < after.size(); ++i) {
    bool restored = false;
    for (const Region& r : kRegions)
      restored = restored || (i >= r.offset && i + 4 < r.offset + r.size + 0u);
    ASSERT_EQ(after[i], restored ? original[i] : changed[i]) << "byte " << i;
  }
  const auto commands = ReceivedCommands(Trace());
  EXPECT_EQ(commands.at(kReadBlock), 3);
  EXPECT_EQ(commands.at(kPrepareRegion), 5);
  EXPECT_EQ(commands.at(kStoreRegion), 5);

  // With --verify the same restore reads the whole settings memory before its writes and
  // again after them, and says no more than before.
  StartSim(changed);
  const auto verified = Cli({"restore", file.string(), "--yes", "--verify"});
  StopSim();
  ASSERT_EQ(verified.status, 0) << verified.err;
  EXPECT_EQ(verified.out, std::string(text::kSettingsWritten) + "\n");
  const auto verifiedCommands = ReceivedCommands(Trace());
  EXPECT_EQ(verifiedCommands.at(kReadBlock), 127 + 127);
  EXPECT_EQ(verifiedCommands.at(kStoreRegion), 5);
}

TEST_F(SettingsCliTest, RestoreEndsWithoutTouchingTheDeviceWhenNotConfirmedOrUnreadable) {
  StartSim(Settings());
  const fs::path good = BackupOf(Settings());
  fs::create_directories(dir_.path() / "folder.nast");
  {
    SCOPED_TRACE("no terminal, no --yes");
    const auto result = Cli({"restore", good.string()});
    EXPECT_EQ(result.status, 3);
    EXPECT_TRUE(Contains(result.err, text::kReplugQuestion)) << result.err;
    EXPECT_TRUE(Contains(result.err, text::kCliNoTerminalToAsk)) << result.err;
    EXPECT_EQ(result.out, "");
  }
  for (const fs::path& bad : {dir_.path() / "missing.nast", dir_.path() / "folder.nast"}) {
    SCOPED_TRACE(bad.string());
    const auto result = Cli({"restore", bad.string(), "--yes"});
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(Contains(result.err, bad.string())) << result.err;
    EXPECT_EQ(result.out, "");
  }
  StopSim();
  EXPECT_TRUE(ReceivedCommands(Trace()).empty());
}

// What the restore refuses, each with its message on stderr, status 1, and nothing written.
TEST_F(SettingsCliTest, RestoreRefusesBackupsThatDoNotFitTheDevice) {
  std::vector<uint8_t> tooMany = Settings(kLayout, 15);
  std::vector<uint8_t> badEntry = Settings();
  PutWord(badEntry, 32 + 4 * 3 + 2, 3);  // region 3 shorter than its 4-byte tail
  const std::vector<uint8_t> sound = Settings();
  const std::vector<uint8_t> full =
      BuildBackupFile(0x0100, std::vector<uint8_t>(sound.begin() + 32, sound.end()));
  const struct {
    const char* name;
    std::vector<uint8_t> device;
    std::vector<std::string> sim;
    std::vector<uint8_t> file;
    std::string error;
    int tableReads;
    std::string values;  // the line under the error
  } cases[] = {
      {"another version word",
       Settings(),
       {"--device-version", "0x0101"},
       full,
       std::string(text::kSettingsVersionMismatch),
       0,
       "The backup holds settings of version 0x0100; the device has version 0x0101."},
      {"another layout",
       Settings(kLayout + 1),
       {},
       full,
       std::string(text::kLayoutVersionMismatch),
       3,
       "The backup's settings layout is version 519; the device's firmware has layout version "
       "520 (both of version 0x0100)."},
      // (A shorter one cannot be a backup at all: refused before the device is looked for.)
      {"file of just its version word and region table",
       Settings(),
       {},
       std::vector<uint8_t>(full.begin(), full.begin() + kMinimumRestorableFileSize),
       FormatText(text::kRegionBeyondFileFormat, "2"),
       3,
       "Region 2 (offset 150, size 4) needs the file to be at least 120 bytes long; it is 70."},
      {"file cut inside region 4",
       Settings(),
       {},
       std::vector<uint8_t>(full.begin(), full.begin() + 1500),
       FormatText(text::kRegionBeyondFileFormat, "4"),
       3,
       "Region 4 (offset 1000, size 1000) needs the file to be at least 1966 bytes long; it is "
       "1500."},
      {"more than 14 regions",
       tooMany,
       {},
       BuildBackupFile(0x0100, std::vector<uint8_t>(tooMany.begin() + 32, tooMany.end())),
       std::string(text::kTooManyRegions),
       3,
       "The region table names 15 regions; it holds at most 14."},
      {"a damaged entry in the device",
       badEntry,
       {},
       full,
       FormatText(text::kBadDeviceRegionFormat, "3"),
       3,
       "Region 3 in the device's table has offset 200 and size 3; a region needs an offset of at "
       "least 32, a size of at least 4, and offset + size - 4 at most 4096."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartSim(c.device, c.sim);
    WriteBytes(dir_.path() / "case.nast", c.file);
    const auto result = Cli({"restore", (dir_.path() / "case.nast").string(), "--yes"});
    StopSim();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.error + "\n" + c.values + "\n");
    EXPECT_EQ(result.out, "");
    const auto commands = ReceivedCommands(Trace());
    EXPECT_EQ(commands.at(kConnect), 1);
    EXPECT_EQ(commands.count(kReadBlock) ? commands.at(kReadBlock) : 0, c.tableReads);
    EXPECT_FALSE(AnythingWritten());
    EXPECT_TRUE(FileBytes(Saved()) == c.device);
  }
}

// inspect, a dry run and the restore itself judge a file's region count by one rule: a count
// that names no region or more than 14 is damaged for all three, and nothing is written.
TEST_F(SettingsCliTest, InspectDryRunAndRestoreGiveOneVerdictOnTheRegionCount) {
  const std::vector<uint8_t> device = Settings();
  const struct {
    int32_t count;
    int status;          // of all three
    std::string error;   // the restore's and the dry run's; empty: none
    std::string values;  // the line under it, and inspect's damage
  } cases[] = {
      {INT32_MIN, 1, std::string(text::kNoBackupRegions),
       "The file's region table names -2147483648 regions: a restore needs at least 1, or it "
       "would write nothing."},
      {-5, 1, std::string(text::kNoBackupRegions),
       "The file's region table names -5 regions: a restore needs at least 1, or it would "
       "write nothing."},
      {0, 1, std::string(text::kNoBackupRegions),
       "The file's region table names 0 regions: a restore needs at least 1, or it would write "
       "nothing."},
      {15, 1, std::string(text::kTooManyRegions),
       "The region table names 15 regions; it holds at most 14."},
      {0x7fffffff, 1, std::string(text::kTooManyRegions),
       "The region table names 2147483647 regions; it holds at most 14."},
      {5, 0, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    const fs::path file = BackupOf(Settings(kLayout, c.count));
    const auto inspected = RunCli({"inspect", file.string()});
    EXPECT_EQ(inspected.status, c.status) << inspected.out;
    EXPECT_EQ(Contains(inspected.out, "Intact:"), c.status == 0) << inspected.out;
    if (!c.values.empty()) {
      EXPECT_TRUE(Contains(inspected.out, c.values)) << inspected.out;
    }

    StartSim(device);
    const auto planned = Cli({"restore", file.string(), "--dry-run"});
    const auto restored = Cli({"restore", file.string(), "--yes", "--verify"});
    StopSim();
    EXPECT_EQ(planned.status, c.status) << planned.err;
    EXPECT_EQ(restored.status, c.status) << restored.err;
    if (c.status == 0) {
      EXPECT_EQ(restored.out, std::string(text::kSettingsWritten) + "\n");
      continue;
    }
    for (const auto* result : {&planned, &restored}) {
      EXPECT_EQ(result->err, c.error + "\n" + c.values + "\n");
      EXPECT_EQ(result->out, "");
    }
    EXPECT_FALSE(AnythingWritten());
    EXPECT_TRUE(FileBytes(Saved()) == device);
  }
}

TEST_F(SettingsCliTest, ALinkErrorDuringTheRestoreLeavesTheEarlierRegionsWritten) {
  const std::vector<uint8_t> original = Settings();
  std::vector<uint8_t> changed = original;
  for (size_t i = 0; i < changed.size(); ++i) {
    if (i < 32 || i >= 100) changed[i] ^= 0xFF;  // all but the region table
  }
  // The third region's cmdStoreRegion gets no answer, nor do its repeats.
  StartSim(changed, {"--fault", "silent:cmd=7:skip=2:count=0"});
  const auto result = Cli({"restore", BackupOf(original).string(), "--yes"});
  StopSim();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, std::string(text::kNoLink) + "\n" +
                            std::string(cli::cli_text::kSettingsIncomplete) + "\n");
  EXPECT_EQ(result.out, "");  // no success message
  const std::vector<uint8_t> after = FileBytes(Saved());
  EXPECT_TRUE(std::equal(after.begin() + 64, after.begin() + 96, original.begin() + 64));
  // The failing region may have been stored without its answer; the later ones never began.
  EXPECT_TRUE(std::equal(after.begin() + 1000, after.end(), changed.begin() + 1000));
  const auto commands = ReceivedCommands(Trace());
  EXPECT_EQ(commands.at(kPrepareRegion), 3);
  EXPECT_EQ(commands.at(kStoreRegion), 2 + 3);  // the third one with Transact's three attempts
}

TEST_F(SettingsCliTest, BackupFailuresLeaveNoFile) {
  {
    SCOPED_TRACE("no such folder");
    StartSim(Settings());
    const auto result = Cli({"backup", "--dir", (dir_.path() / "nowhere").string()});
    StopSim();
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(Contains(result.err, (dir_.path() / "nowhere").string())) << result.err;
    EXPECT_TRUE(ReceivedCommands(Trace()).empty());
  }
  {
    SCOPED_TRACE("link error at block 127");
    StartSim(Settings(), {"--fault", "silent:cmd=5:skip=126:count=0"});
    const auto result = Cli({"backup", "--dir", Backups().string()});
    StopSim();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, std::string(text::kNoLink) + "\n");
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(BackupFiles().empty());  // not even a temporary file
  }
  {
    // Nobody, root included, can create a file in /proc. The backup would fail only after
    // reading all 127 blocks; it is refused before the device is touched.
    SCOPED_TRACE("a folder that cannot be written");
    StartSim(Settings());
    const auto result = Cli({"backup", "--dir", "/proc"});
    StopSim();
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(Contains(result.err, "/proc")) << result.err;
    EXPECT_EQ(result.out, "");  // no success message
    EXPECT_TRUE(ReceivedCommands(Trace()).empty());
  }
}

std::string FromBase64(const std::string& text) {
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    if (c == '=') break;
    bits = (bits << 6) | static_cast<uint32_t>(digits.find(c));
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return bytes;
}

// A Linux folder name may hold any bytes: the --json events carry it without loss.
TEST_F(SettingsCliTest, AFolderNameThatIsNotUtf8ComesBackWholeFromTheJsonEvents) {
  StartSim(Settings());
  const fs::path folder = dir_.path() / "caf\xE9 \xFF";
  fs::create_directories(folder);
  const auto result =
      RunCli({"--port", sim_->Path(), "--json", "backup", "--dir", folder.string()});
  StopSim();
  ASSERT_EQ(result.status, 0) << result.err;
  std::optional<nlohmann::json> written;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    const auto event = nlohmann::json::parse(line);
    if (event.at("event") == "file_written") written = event;
  }
  ASSERT_TRUE(written) << result.out;
  const std::string text = written->at("path");
  EXPECT_NE(text.find("caf\xEF\xBF\xBD \xEF\xBF\xBD/"), std::string::npos) << text;
  const fs::path exact = FromBase64(written->at("path_base64"));
  EXPECT_EQ(exact.parent_path(), folder);
  ASSERT_EQ(BackupFilesIn(folder), std::vector<fs::path>{exact});
  EXPECT_EQ(FileBytes(exact).size(), kBackupFileSize);
}

TEST_F(SettingsCliTest, BackupShowsItsProgressOnStderr) {
  StartSim(Settings());
  const auto result = RunCli({"--port", sim_->Path(), "backup", "--dir", Backups().string()});
  StopSim();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(Contains(result.err, std::string(text::kReadingSettings) + " 100%")) << result.err;
  EXPECT_TRUE(Contains(result.out, text::kSettingsSavedTo));
}

}  // namespace
}  // namespace corvane::testing
