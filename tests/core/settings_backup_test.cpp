#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/format.h"
#include "base/texts.h"
#include "link/link_error.h"
#include "platform/files.h"
#include "settings/backup_file.h"
#include "settings/scramble_table.h"
#include "settings/settings_backup.h"
#include "settings_fake_device.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

struct BackupTest : ::testing::Test {
  BackupTest() { f.folder = dir.path(); }

  StepOutcome Run() {
    StepContext context = f.Context();
    last = RunSettingsBackup(context, f.settings);
    return last.outcome;
  }
  // The step's clean-up ran: the progress window is gone and the port closed.
  void ExpectCleanedUp() {
    EXPECT_FALSE(f.host.progress.alive);
    EXPECT_FALSE(f.PortOpen());
  }

  TempDir dir;
  SettingsFixture f;
  StepResult last;
};

TEST_F(BackupTest, ReadsBlocks1To127AndWritesTheVersionAndScrambledImage) {
  f.device.version = 0xA1B2;
  ASSERT_EQ(Run(), StepOutcome::Completed);
  // The result names the device as it answered and the file written.
  ASSERT_TRUE(last.device);
  EXPECT_EQ(last.device->version, 0xA1B2);
  EXPECT_EQ(last.writtenFile.parent_path(), dir.path());
  EXPECT_TRUE(fs::is_regular_file(last.writtenFile));

  std::vector<uint8_t> expected = {cmdConnect};
  expected.insert(expected.end(), 127, cmdReadBlock);
  EXPECT_EQ(f.device.Commands(), expected);
  const auto reads = f.device.Requests(cmdReadBlock);
  for (size_t j = 0; j < reads.size(); ++j) {
    EXPECT_EQ(reads[j].Word(0), j + 1);
    EXPECT_EQ(reads[j].replyTimeout, 100);  // left by the connection
  }

  EXPECT_EQ(FolderNames(dir.path()), (std::vector<std::string>{"2017_11_25_09_05.nast"}));
  const std::vector<uint8_t> file = FileBytes(dir.path() / "2017_11_25_09_05.nast");
  ASSERT_EQ(file.size(), 4066u);
  EXPECT_EQ(file[0], 0xB2);  // as the device sent it, low byte first
  EXPECT_EQ(file[1], 0xA1);
  EXPECT_EQ(file, BuildBackupFile(0xA1B2, f.device.Image()));
  EXPECT_EQ(f.settings.SettingsVersion, 0xA1B2);

  EXPECT_EQ(f.host.infos,
            (std::vector<std::string>{"Настройки сохранены в файл 2017_11_25_09_05.nast"}));
  EXPECT_TRUE(f.host.errors.empty());
  ExpectCleanedUp();
}

TEST_F(BackupTest, AnAllZeroImageIsStoredAsTheScrambleTable) {
  f.device.memory.fill(0);
  ASSERT_EQ(Run(), StepOutcome::Completed);
  const std::vector<uint8_t> file = FileBytes(dir.path() / "2017_11_25_09_05.nast");
  EXPECT_TRUE(std::equal(file.begin() + 2, file.end(), ScrambleTable.begin()));
}

TEST_F(BackupTest, ProgressShowsTheReadingAndCannotBeCancelledOnceItStarts) {
  // Cancel pressed while blocks are read has no effect.
  f.host.onProcessMessages = [this] {
    if (f.device.Requests(cmdReadBlock).size() == 5) f.host.PressCancel();
  };
  ASSERT_EQ(Run(), StepOutcome::Completed);
  EXPECT_EQ(f.host.progress.labels.back(), text::kReadingSettings);
  EXPECT_FALSE(f.host.progress.cancelVisible);
  EXPECT_TRUE(f.host.progress.gaugeVisible);

  std::vector<int> expected = {0};
  for (int j = 1; j <= 127; ++j) expected.push_back((j * 100 + 63) / 127);
  EXPECT_EQ(f.host.progress.gauge, expected);
  EXPECT_EQ(f.host.progress.gauge[1], 1);
  EXPECT_EQ(f.host.progress.gauge[2], 2);
  EXPECT_EQ(f.host.progress.gauge[63], 50);
  EXPECT_EQ(f.host.progress.gauge[64], 50);
  EXPECT_EQ(f.host.progress.gauge[127], 100);
  EXPECT_EQ(f.host.infos.size(), 1u);
}

TEST_F(BackupTest, ASecondBackupInTheSameMinuteKeepsTheFirst) {
  ASSERT_EQ(Run(), StepOutcome::Completed);
  const std::vector<uint8_t> first = FileBytes(dir.path() / "2017_11_25_09_05.nast");
  f.device.memory[40] ^= 0xFF;  // another device, other settings
  f.device.version = 0x0505;
  ASSERT_EQ(Run(), StepOutcome::Completed);

  EXPECT_EQ(FolderNames(dir.path()),
            (std::vector<std::string>{"2017_11_25_09_05.nast", "2017_11_25_09_05_2.nast"}));
  EXPECT_EQ(FileBytes(dir.path() / "2017_11_25_09_05.nast"), first);
  EXPECT_EQ(FileBytes(dir.path() / "2017_11_25_09_05_2.nast"),
            BuildBackupFile(0x0505, f.device.Image()));
  EXPECT_EQ(f.host.infos.back(), "Настройки сохранены в файл 2017_11_25_09_05_2.nast");
}

TEST_F(BackupTest, TheNameIsTakenAfterTheLastBlock) {
  // The minute turns while the blocks are read.
  f.host.onProcessMessages = [this] {
    if (f.device.Requests(cmdReadBlock).size() == 127) f.now = {2018, 1, 1, 0, 0};
  };
  f.now = {2017, 12, 31, 23, 59};
  ASSERT_EQ(Run(), StepOutcome::Completed);
  EXPECT_EQ(FolderNames(dir.path()), (std::vector<std::string>{"2018_01_01_00_00.nast"}));
}

TEST_F(BackupTest, ALinkErrorAtBlock127LeavesNoFileAtAll) {
  f.device.answerOnly[cmdReadBlock] = 126;
  try {
    Run();
    FAIL() << "the link error must leave the step";
  } catch (const LinkError& error) {
    EXPECT_EQ(error.what(), text::kNoLink);
  }
  // Three rounds of the link's three attempts at block 127 (a read may be asked for again),
  // none answered.
  EXPECT_EQ(f.device.Requests(cmdReadBlock).size(), 126u + 9u);
  EXPECT_TRUE(FolderNames(dir.path()).empty());  // not even a temporary file
  EXPECT_TRUE(f.host.infos.empty());
  EXPECT_TRUE(f.host.errors.empty());  // the caller's general error display shows it
  ExpectCleanedUp();
}

// Late answers, answers sent twice and answers without their data: the file holds exactly
// the device's settings, or is not written at all.
TEST_F(BackupTest, AnswersThatComeLateTwiceOrShortNeverEndUpInTheFile) {
  enum Kind { kLate, kTwice, kShort };
  struct Case {
    const char* what;
    Kind kind;
    size_t index;   // the cmdReadBlock request (from 0) that is answered so
    uint16_t next;  // the block after it
    int nextReads;  // requests for that block
  };
  const Case cases[] = {
      // Block 11's retry takes the late answer; its own is waited for before block 12. Only
      // block 11 is read again: the silent first attempt showed that nothing was on its way.
      {"late, and the retry's answer late too", kLate, 10, 12, 1},
      // Block 12 takes the copy; its own answer shows that, and it is read twice more.
      {"sent twice", kTwice, 10, 12, 3},
      // The last block takes the copy: its own answer, coming after it, shows that.
      {"the last but one sent twice", kTwice, 125, 127, 3},
      // A short answer is refused and retried; the blocks up to it are read again, block 12 not.
      {"without its data", kShort, 10, 12, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f.device.requests.clear();
    for (const auto& name : FolderNames(dir.path())) fs::remove(dir.path() / name);
    f.device.shapeReply = [&c](const SettingsRequest& r, size_t index, const auto& reply,
                               FakeLine& line) {
      if (r.command != cmdReadBlock) return false;
      if (c.kind == kLate && (index == c.index || index == c.index + 1)) {
        line.Reply(reply, index == c.index ? 200 : 299);
        return true;
      }
      if (index != c.index) return false;
      if (c.kind == kShort) {
        line.Reply(ReplyFrame(cmdReadBlock));
      } else {
        line.Reply(reply);
        line.Reply(reply, 1);
      }
      return true;
    };
    ASSERT_EQ(Run(), StepOutcome::Completed);
    const std::vector<uint8_t> file = FileBytes(last.writtenFile);
    EXPECT_EQ(ReadBackupFile(file).image, f.device.Image());
    EXPECT_EQ(last.writtenBytes, file);
    const auto reads = f.device.Requests(cmdReadBlock);
    EXPECT_EQ(std::count_if(reads.begin(), reads.end(),
                            [&c](const SettingsRequest& r) { return r.Word(0) == c.next; }),
              c.nextReads);
    const auto& labels = f.host.progress.labels;
    EXPECT_NE(std::find(labels.begin(), labels.end(), text::kConfirmingSettings), labels.end());
  }
}

TEST_F(BackupTest, ReadsThatNeverAgreeLeaveNoFile) {
  f.device.answerOnly[cmdReadBlock] = 127 + 127 + 1;
  f.device.shapeReply = [this](const SettingsRequest& r, size_t index, const auto&,
                               FakeLine& line) {
    if (r.command != cmdReadBlock) return false;
    if (index == 49) return true;  // block 50's first attempt is never answered
    // Block 50 holds something else at every reading.
    auto bytes = std::vector<uint8_t>(f.device.memory.begin() + 32 * r.Word(0),
                                      f.device.memory.begin() + 32 * r.Word(0) + 32);
    if (r.Word(0) == 50) bytes[7] = static_cast<uint8_t>(index);
    line.Reply(ReplyFrame(cmdReadBlock, bytes));
    return true;
  };
  EXPECT_EQ(Run(), StepOutcome::Failed);
  EXPECT_EQ(f.host.errors,
            (std::vector<std::string>{FormatText(text::kBackupReadsDisagreeFormat, "50")}));
  EXPECT_EQ(last.failure, FailureReason::NothingWritten);
  EXPECT_TRUE(FolderNames(dir.path()).empty());
  EXPECT_TRUE(f.host.infos.empty());
  ExpectCleanedUp();
}

TEST_F(BackupTest, AnotherDeviceThanTheOneExpectedIsNotRead) {
  StepContext context = f.Context();
  context.expectedDevice = ExpectedDevice{{1, 0x0100}, text::kTypeMismatch};
  last = RunSettingsBackup(context, f.settings);
  EXPECT_EQ(last.outcome, StepOutcome::Failed);
  EXPECT_EQ(last.failure, FailureReason::AnotherDevice);
  EXPECT_EQ(f.device.Commands(), (std::vector<uint8_t>{cmdConnect}));
  EXPECT_EQ(f.host.errors, (std::vector<std::string>{std::string(text::kTypeMismatch)}));
  EXPECT_TRUE(FolderNames(dir.path()).empty());
  ExpectCleanedUp();
}

TEST_F(BackupTest, AFolderThatCannotBeWrittenIsRefusedBeforeTheDeviceIsTouched) {
  // Reading 127 blocks only to fail at the end is refused at once: the device is not looked
  // for, the port not opened, no request sent.
  std::ofstream(dir.path() / "file") << "x";
  std::vector<fs::path> folders = {dir.path() / "missing", dir.path() / "file"};
  // A folder no one writes into, the administrator included.
  std::error_code error;
  if (fs::is_directory("/proc", error)) folders.push_back("/proc");
  for (const auto& folder : folders) {
    SCOPED_TRACE(folder);
    SettingsFixture fresh;
    fresh.folder = folder;
    StepContext context = fresh.Context();
    try {
      RunSettingsBackup(context, fresh.settings);
      ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
      EXPECT_NE(std::string(error.what()).find(PathToUtf8(folder)), std::string::npos);
    }
    EXPECT_TRUE(fresh.device.requests.empty());
    EXPECT_EQ(fresh.host.progressWindowsCreated, 0);
    EXPECT_FALSE(fresh.PortOpen());
    EXPECT_TRUE(fresh.host.infos.empty());
  }
  EXPECT_EQ(FolderNames(dir.path()), (std::vector<std::string>{"file"}));
}

TEST_F(BackupTest, CancelWhileConnectingEndsWithoutMessageOrFile) {
  f.device.answerOnly[cmdConnect] = 0;
  f.host.onProcessMessages = [this] { f.host.PressCancel(); };
  EXPECT_EQ(Run(), StepOutcome::Cancelled);
  EXPECT_TRUE(f.device.Requests(cmdReadBlock).empty());
  EXPECT_TRUE(f.host.infos.empty());
  EXPECT_TRUE(f.host.errors.empty());
  EXPECT_TRUE(FolderNames(dir.path()).empty());
  EXPECT_EQ(f.host.progressWindowsCreated, 1);
  ExpectCleanedUp();
}

TEST_F(BackupTest, NoDeviceFoundEndsBeforeAnythingIsOpenedOrShown) {
  f.devices.entries.clear();
  EXPECT_EQ(Run(), StepOutcome::Failed);
  EXPECT_EQ(f.host.errors, (std::vector<std::string>{std::string(text::kDeviceNotFound)}));
  EXPECT_EQ(f.host.progressWindowsCreated, 0);
  EXPECT_TRUE(f.device.requests.empty());
  EXPECT_FALSE(f.PortOpen());
}

}  // namespace
}  // namespace corvane::testing
