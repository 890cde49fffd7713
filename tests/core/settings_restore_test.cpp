/*
 * Checks the settings restore from the replug question to the closing message, against a fake
 * device that logs requests and changes its memory as they ask. A RestoreBench saves a backup
 * file, the test shapes the device's table, and Restore runs the step; afterwards the test
 * compares the request log, the device memory and the messages shown. The file and the table must
 * be set up before Restore is called. Refusals are proved by the exact command list, writes by the
 * memory bytes, and a link failure by the failure reason kept in the bench.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/format.h"
#include "base/scope_exit.h"
#include "base/texts.h"
#include "link/link_error.h"
#include "settings/backup_file.h"
#include "settings/settings_backup.h"
#include "settings/settings_restore.h"
#include "settings_fake_device.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

// The file and the device carry this same layout word unless a test sets them apart, so the layout
// check passes by default.
constexpr uint16_t kLayout = 0x0301;

// A backup image whose bytes differ from everything the fake device holds.
std::vector<uint8_t> BackupImage(const TableSpec& table, size_t size = 4064) {
  // The table's layout word ends at byte 61, so a short image is first built with at least 68
  // bytes to give WriteTable room, and only then cut to the size asked for.
  std::vector<uint8_t> image(std::max<size_t>(size, 68));
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(0x80 + i * 13);
  WriteTable(image, table);
  image.resize(size);
  return image;
}

// Region numbers in the messages count from 1, as the table's entries do.
std::string Refusal(std::string_view pattern, int region) {
  return FormatText(pattern, std::to_string(region));
}

// One machine with a backup file to restore; the table-driven tests make one per case.
struct RestoreBench {
  // The defaults lead to a full restore: the replug question is answered yes and the dialog picks
  // backup.nast. The file does not exist until SaveBackup is called.
  RestoreBench() {
    f.host.yesNoAnswers = {true};
    f.host.fileToChoose = dir.path() / "backup.nast";
  }

  // Takes the file's bytes as they are, so a test can save one that is empty, cut short or made
  // for another version. The stream closes on return, before the restore opens the file.
  void SaveBackup(const std::vector<uint8_t>& file) {
    std::ofstream out(dir.path() / "backup.nast", std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()),
              static_cast<std::streamsize>(file.size()));
  }
  // Builds the file with the device's own version word, so the version check passes and the table
  // decides the outcome. A test that changes the device's version must do so before calling this.
  void SaveBackup(const TableSpec& table, size_t imageSize = 4064) {
    SaveBackup(BuildBackupFile(f.device.version, BackupImage(table, imageSize)));
  }
  StepOutcome Restore(const RestoreOptions& options = {},
                      std::optional<ExpectedDevice> expected = std::nullopt) {
    StepContext context = f.Context();
    context.expectedDevice = expected;
    // Declared after context, so it runs while context still exists, and it runs on an exception
    // too. When a link error leaves the step, failureSoFar is therefore still filled in, while
    // last keeps its earlier value.
    const ScopeExit keep([&] { failureSoFar = context.failureSoFar; });
    last = RunSettingsRestore(context, f.settings,
                              FileFromDialog(f.host, FileKind::Settings, kMaxBackupFileReadSize),
                              options);
    return last.outcome;
  }
  // The requests that wrote something into the device.
  std::vector<SettingsRequest> Writes() const {
    // The log's order is kept, so for one region the first entry is its prepare, the last its
    // store, and the pieces lie between. Attempts that got no answer are in the list as well,
    // because the fake records a request before deciding whether to reply.
    std::vector<SettingsRequest> writes;
    for (const auto& r : f.device.requests) {
      if (r.command == cmdPrepareRegion || r.command == cmdPutBuffer ||
          r.command == cmdStoreRegion) {
        writes.push_back(r);
      }
    }
    return writes;
  }
  void ExpectCleanedUp() {
    EXPECT_FALSE(f.host.progress.alive);
    EXPECT_FALSE(f.PortOpen());
  }
  // Only the connection and, where `tableRead`, blocks 1 to 3 went out.
  void ExpectNothingWritten(bool tableRead) {
    // The whole command list is compared, not just the absence of writes, so an extra connection
    // or a fourth block read fails as well.
    std::vector<uint8_t> expected = {cmdConnect};
    if (tableRead) expected.insert(expected.end(), 3, cmdReadBlock);
    EXPECT_EQ(f.device.Commands(), expected);
  }

  TempDir dir;
  SettingsFixture f;
  StepResult last;
  FailureReason failureSoFar = FailureReason::NothingWritten;
};

// Tests with a single scenario use the inherited bench directly. The table-driven ones make a
// fresh RestoreBench for each case, because the request log, the messages and the device memory
// would otherwise carry over from one case to the next.
struct RestoreTest : ::testing::Test, RestoreBench {};

TEST_F(RestoreTest, RegionPiecesNameTheDeviceLengthAndCarryTheBackupsBytes) {
  struct Case {
    uint16_t backupSize, deviceSize;
    std::vector<uint16_t> pieces;  // byte count of each cmdPutBuffer
    uint16_t deviceLength;
  };
  // The last 4 bytes of a region are not sent, so the bytes sent are the smaller Size less 4, in
  // pieces of 32, while the length named to the device is its own Size less 4. For 100 -> 120 that
  // is 96 bytes in three pieces, but a length of 116.
  const Case cases[] = {
      {4, 4, {}, 0},                  // nothing to send, still prepared and stored
      {20, 20, {16}, 16},             //
      {36, 36, {32}, 32},             // exactly one piece, no empty one after it
      {37, 37, {32, 1}, 33},          //
      {100, 120, {32, 32, 32}, 116},  // the backup's region is shorter
      {120, 100, {32, 32, 32}, 96},   // the device's region is shorter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.backupSize) + " -> " + std::to_string(c.deviceSize));
    RestoreBench t;
    // Taken from image position 68 (Offset 100), written at device Offset 140.
    const std::vector<uint8_t> image = BackupImage({1, {{100, c.backupSize}}, kLayout});
    t.SaveBackup(BuildBackupFile(t.f.device.version, image));
    t.f.device.SetTable({1, {{140, c.deviceSize}}, kLayout});
    const auto before = t.f.device.memory;

    ASSERT_EQ(t.Restore(), StepOutcome::Completed);
    const auto writes = t.Writes();
    // The two extra requests are the prepare before the pieces and the store after them.
    ASSERT_EQ(writes.size(), c.pieces.size() + 2);
    EXPECT_EQ(writes.front().command, cmdPrepareRegion);
    EXPECT_EQ(writes.front().payload,
              (std::vector<uint8_t>{140, 0, static_cast<uint8_t>(c.deviceLength), 0}));
    EXPECT_EQ(writes.back().command, cmdStoreRegion);
    EXPECT_EQ(writes.back().payload, writes.front().payload);
    size_t sent = 0;
    for (size_t j = 0; j < c.pieces.size(); ++j) {
      const SettingsRequest& piece = writes[j + 1];
      EXPECT_EQ(piece.command, cmdPutBuffer);
      // Word 0 is the piece's index, not a byte offset: the fake puts piece j at 32 * j in its
      // staging buffer. Word 2 is the byte count, and the data follows from payload byte 4.
      EXPECT_EQ(piece.Word(0), j);
      EXPECT_EQ(piece.Word(2), c.pieces[j]);
      EXPECT_EQ(piece.Data(), std::vector<uint8_t>(image.begin() + 68 + sent,
                                                   image.begin() + 68 + sent + c.pieces[j]));
      sent += c.pieces[j];
    }
    for (const auto& w : writes) EXPECT_EQ(w.replyTimeout, 2000);
    // In the device: the bytes sent, then what was there before.
    auto expected = before;
    // In the 100 -> 120 case the store covers 116 bytes but only 96 were sent. The prepare had
    // copied the region into the staging buffer, so the other 20 go back unchanged.
    std::copy_n(image.begin() + 68, sent, expected.begin() + 140);
    EXPECT_EQ(t.f.device.memory, expected);
    EXPECT_EQ(t.f.host.infos, (std::vector<std::string>{std::string(text::kSettingsWritten)}));
  }
}

// Regions are paired by number, not by Offset: the backup's regions 1 and 2 go to the device's
// offsets 300 and 400, and the region at 500 is left alone.
TEST_F(RestoreTest, ABackupWithFewerRegionsWritesOnlyTheDevicesFirstOnes) {
  SaveBackup({2, {{100, 20}, {200, 40}}, kLayout});
  f.device.SetTable({3, {{300, 20}, {400, 40}, {500, 60}}, kLayout});
  ASSERT_EQ(Restore(), StepOutcome::Completed);
  const auto prepares = f.device.Requests(cmdPrepareRegion);
  ASSERT_EQ(prepares.size(), 2u);
  EXPECT_EQ(prepares[0].Word(0), 300);
  EXPECT_EQ(prepares[1].Word(0), 400);
  EXPECT_EQ(f.device.Requests(cmdStoreRegion).size(), 2u);
}

TEST_F(RestoreTest, ABackupWithMoreRegionsHasItsSurplusIgnored) {
  SaveBackup({3, {{100, 20}, {200, 40}, {300, 20}}, kLayout});
  f.device.SetTable({2, {{300, 20}, {400, 40}}, kLayout});
  ASSERT_EQ(Restore(), StepOutcome::Completed);
  // The third region is dropped silently: two stores and no error message.
  EXPECT_EQ(f.device.Requests(cmdStoreRegion).size(), 2u);
  EXPECT_TRUE(f.host.errors.empty());
}

// Nothing written is no restore: a table that names no region, in the file or in the device,
// is refused after reading the device's table, and the success message never comes.
TEST_F(RestoreTest, ATableThatNamesNoRegionIsRefused) {
  struct Case {
    int32_t backupCount, deviceCount;
    std::string_view error;
    FileDamage::Kind damage;
  };
  // The count is a signed 32-bit number, so zero, negative values and the lowest one of all must
  // be refused alike. The three entries are sound in each case, which leaves the count as the only
  // possible reason.
  const Case cases[] = {
      {0, 3, text::kNoBackupRegions, FileDamage::Kind::NoRegions},
      {-1, 3, text::kNoBackupRegions, FileDamage::Kind::NoRegions},
      {std::numeric_limits<int32_t>::min(), 3, text::kNoBackupRegions, FileDamage::Kind::NoRegions},
      {3, 0, text::kNoDeviceRegions, FileDamage::Kind::DeviceNoRegions},
      {3, -100, text::kNoDeviceRegions, FileDamage::Kind::DeviceNoRegions},
      // Both: the file is judged first.
      {0, 0, text::kNoBackupRegions, FileDamage::Kind::NoRegions},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.backupCount) + " " + std::to_string(c.deviceCount));
    // A run that only plans must refuse in the same way as one that writes, and must not hand back
    // a plan.
    for (const bool planOnly : {false, true}) {
      RestoreBench t;
      t.SaveBackup({c.backupCount, {{100, 20}, {200, 20}, {300, 20}}, kLayout});
      t.f.device.SetTable({c.deviceCount, {{100, 20}, {200, 20}, {300, 20}}, kLayout});
      RestoreOptions options;
      options.planOnly = planOnly;
      options.verify = !planOnly;
      EXPECT_EQ(t.Restore(options), StepOutcome::Failed);
      t.ExpectNothingWritten(true);
      EXPECT_EQ(t.f.host.errors, (std::vector<std::string>{std::string(c.error)}));
      EXPECT_TRUE(t.f.host.infos.empty());
      EXPECT_FALSE(t.last.plan);
      ASSERT_TRUE(t.last.refusal);
      EXPECT_EQ(t.last.refusal->damage.kind, c.damage);
      // The refusal reports the count from the table at fault, with its sign. For {0, 0} that is
      // the backup's, as the file is judged first.
      EXPECT_EQ(t.last.refusal->damage.regionCount,
                c.damage == FileDamage::Kind::NoRegions ? c.backupCount : c.deviceCount);
      EXPECT_EQ(t.last.failure, FailureReason::NothingWritten);
      t.ExpectCleanedUp();
    }
  }
}

TEST_F(RestoreTest, AVersionWordOtherThanTheDevicesIsRefusedAfterTheConnectionOnly) {
  // The file says 0x1235 and the device 0x1234. The table and layout are in order, so the version
  // word alone causes the refusal, before any block is read.
  SaveBackup(BuildBackupFile(0x1235, BackupImage({1, {{100, 20}}, kLayout})));
  EXPECT_EQ(Restore(), StepOutcome::Failed);
  EXPECT_EQ(f.host.errors, (std::vector<std::string>{std::string(text::kSettingsVersionMismatch)}));
  ExpectNothingWritten(false);
  // Both versions stay in the settings state after the refusal, the file's and the device's side
  // by side.
  EXPECT_EQ(f.settings.SettingsVersion, 0x1235);
  EXPECT_EQ(f.settings.DeviceVersion, 0x1234);
  EXPECT_TRUE(f.host.infos.empty());
  ExpectCleanedUp();
}

TEST_F(RestoreTest, ALayoutOtherThanTheFirmwaresIsRefusedAfterReadingTheTable) {
  SaveBackup({1, {{100, 20}}, kLayout});
  f.device.SetTable({1, {{100, 20}}, kLayout + 1});
  // The error is shown while the progress window is still up.
  EXPECT_EQ(Restore(), StepOutcome::Failed);
  EXPECT_EQ(f.host.errors, (std::vector<std::string>{std::string(text::kLayoutVersionMismatch)}));
  ExpectNothingWritten(true);
  EXPECT_EQ(f.settings.SettingsLayoutVersion, kLayout);
  EXPECT_EQ(f.settings.DeviceLayoutVersion, kLayout + 1);
  // The log gives the order of events. If the error were missing, find would return end(), which
  // is not less than anything in the log, and the check would fail.
  const auto errorAt = std::find(f.host.log.begin(), f.host.log.end(),
                                 "error: " + std::string(text::kLayoutVersionMismatch));
  EXPECT_LT(errorAt, std::find(f.host.log.begin(), f.host.log.end(), "progress: freed"));
  ExpectCleanedUp();
}

// Each case must be refused before the first write, since a fault found at region 2 after region 1
// was stored would leave the device half restored. The memory is therefore compared whole as well.
TEST_F(RestoreTest, FilesAndTablesThatWouldSendBytesNotFromTheBackupAreRefused) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;  // empty: built from `backup`
    TableSpec backup;
    TableSpec device;
    size_t imageSize;
    std::string error;
    bool tableRead;
  };
  const TableSpec good{2, {{100, 20}, {200, 40}}, kLayout};
  const std::string tooShort(text::kSettingsFileTooShort);
  // The image starts at memory byte 32, so a region's position in it is Offset - 32. Offset 4000
  // with Size 101 has 97 bytes to write and would reach byte 4096, one past the end. Files under
  // 70 bytes are refused before the table is read, the bad regions only after it.
  const Case cases[] = {
      {"empty file", {0}, {}, good, 4064, tooShort, false},
      {"69 bytes", std::vector<uint8_t>(69, 0), {}, good, 4064, tooShort, false},
      {"more regions than a table holds",
       {},
       {15, {}, kLayout},
       {15, {}, kLayout},
       4064,
       std::string(text::kTooManyRegions),
       true},
      {"backup Size below 4",
       {},
       {2, {{100, 20}, {200, 3}}, kLayout},
       good,
       4064,
       Refusal(text::kBadBackupRegionFormat, 2),
       true},
      {"backup region in block 0",
       {},
       {2, {{31, 20}, {200, 40}}, kLayout},
       good,
       4064,
       Refusal(text::kBadBackupRegionFormat, 1),
       true},
      {"backup region past byte 4095",
       {},
       {2, {{100, 20}, {4000, 101}}, kLayout},
       good,
       4064,
       Refusal(text::kBadBackupRegionFormat, 2),
       true},
      {"device Size below 4",
       {},
       good,
       {2, {{100, 0}, {200, 40}}, kLayout},
       4064,
       Refusal(text::kBadDeviceRegionFormat, 1),
       true},
      {"device region over the settings header",
       {},
       good,
       {2, {{100, 20}, {0, 20}}, kLayout},
       4064,
       Refusal(text::kBadDeviceRegionFormat, 2),
       true},
      {"device region past byte 4095",
       {},
       good,
       {2, {{100, 20}, {65535, 40}}, kLayout},
       4064,
       Refusal(text::kBadDeviceRegionFormat, 2),
       true},
      // Region 2 is image positions 188 to 207; the file holds 200.
      {"backup region past the file's end",
       {},
       {2, {{100, 20}, {220, 24}}, kLayout},
       good,
       200,
       Refusal(text::kRegionBeyondFileFormat, 2),
       true},
      // Only the device takes 16 bytes, but the backup's region is cut short all the same.
      {"file cut inside a region the device shortens",
       {},
       {1, {{100, 200}}, kLayout},
       {1, {{100, 20}}, kLayout},
       200,
       Refusal(text::kRegionBeyondFileFormat, 1),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RestoreBench t;
    if (!c.file.empty()) {
      // An empty vector already means that the file is built from the table, so the single byte
      // {0} marks the case of a file with no bytes at all.
      t.SaveBackup(c.file == std::vector<uint8_t>{0} ? std::vector<uint8_t>{} : c.file);
    } else {
      t.SaveBackup(c.backup, c.imageSize);
    }
    t.f.device.SetTable(c.device);
    const auto before = t.f.device.memory;
    EXPECT_EQ(t.Restore(), StepOutcome::Failed);
    EXPECT_EQ(t.f.host.errors, (std::vector<std::string>{c.error}));
    EXPECT_TRUE(t.f.host.infos.empty());
    t.ExpectNothingWritten(c.tableRead);
    EXPECT_EQ(t.f.device.memory, before);
    t.ExpectCleanedUp();
  }
}

// The counterpart of the refusals above: each limit is met exactly and must still be accepted.
TEST_F(RestoreTest, SoundTablesAtTheEdgesAreWritten) {
  // Fourteen entries of Size 8, ten bytes apart from `first` on.
  const auto spaced = [](uint16_t first) {
    std::vector<std::pair<uint16_t, uint16_t>> entries;
    // The offsets run from first to first + 130. Size 8 writes 4 bytes, so neighbouring regions do
    // not overlap.
    for (int i = 0; i < 14; ++i) entries.push_back({static_cast<uint16_t>(first + 10 * i), 8});
    return entries;
  };
  struct Case {
    const char* what;
    TableSpec backup;
    TableSpec device;
    size_t imageSize;
    size_t regions;
  };
  // In the first case the device counts three regions but the test sets only entry 1. Entry 2
  // keeps the fake's fill and reads as Offset 8731, past the memory, so the restore must not judge
  // entries beyond the backup's count. Likewise a device count of 20 does no harm when the backup
  // has 14. Offset 216 with Size 20 covers image positions 184 to 199, the last ones of a 200-byte
  // image.
  const Case cases[] = {
      {"70-byte file with a region of its tail only",
       {1, {{32, 4}}, kLayout},
       {3, {{100, 20}}, kLayout},
       68,
       1},
      {"regions at the very start and end",
       {2, {{32, 20}, {4000, 100}}, kLayout},
       {2, {{32, 20}, {4092, 8}}, kLayout},
       4064,
       2},
      {"region ending exactly at the file's end",
       {1, {{216, 20}}, kLayout},
       {1, {{216, 20}}, kLayout},
       200,
       1},
      {"fourteen regions", {14, spaced(100), kLayout}, {20, spaced(300), kLayout}, 4064, 14},
      {"a file longer than 4066 bytes",
       {1, {{100, 20}}, kLayout},
       {1, {{100, 20}}, kLayout},
       5000,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RestoreBench t;
    t.SaveBackup(c.backup, c.imageSize);
    t.f.device.SetTable(c.device);
    EXPECT_EQ(t.Restore(), StepOutcome::Completed);
    EXPECT_TRUE(t.f.host.errors.empty());
    EXPECT_EQ(t.f.device.Requests(cmdStoreRegion).size(), c.regions);
  }
}

TEST_F(RestoreTest, ALinkErrorMidwayLeavesTheEarlierRegionsWrittenAndNoSuccessMessage) {
  const std::vector<uint8_t> image = BackupImage({3, {{100, 20}, {200, 20}, {300, 20}}, kLayout});
  SaveBackup(BuildBackupFile(f.device.version, image));
  f.device.SetTable({3, {{100, 20}, {200, 20}, {300, 20}}, kLayout});
  const auto before = f.device.memory;
  // The first store is answered and carried out. Later ones are logged but neither carried out nor
  // answered, so region 2 is prepared and filled but never reaches the memory.
  f.device.answerOnly[cmdStoreRegion] = 1;
  try {
    Restore();
    FAIL() << "the link error must leave the step";
  } catch (const LinkError& error) {
    EXPECT_EQ(error.what(), text::kNoLink);
  }
  // Region 1 has Size 20, so 16 bytes arrived: image positions 68 to 83, now at memory bytes 100
  // to 115. From byte 200 on the memory is as it was.
  EXPECT_TRUE(std::equal(image.begin() + 68, image.begin() + 84, f.device.memory.begin() + 100));
  EXPECT_TRUE(std::equal(before.begin() + 200, before.end(), f.device.memory.begin() + 200));
  EXPECT_TRUE(f.device.Requests(cmdPrepareRegion).size() == 2);  // the third never started
  // A write is not asked for again beyond the link's three attempts, unlike a read.
  EXPECT_EQ(f.device.Requests(cmdStoreRegion).size(), 1u + 3u);
  // One region is new and the others are old, so the reason can no longer be NothingWritten. It is
  // read from the context, because the exception left no result to hold it.
  EXPECT_EQ(failureSoFar, FailureReason::SettingsIncomplete);
  EXPECT_TRUE(f.host.infos.empty());
  EXPECT_TRUE(f.host.errors.empty());
  ExpectCleanedUp();
}

TEST_F(RestoreTest, LabelsGaugeAndReplyBudgetsFollowTheSteps) {
  // Eight regions make each one an eighth of the gauge, which shows how halves are rounded.
  TableSpec table{8, {}, kLayout};
  for (uint16_t i = 0; i < 8; ++i)
    table.entries.push_back({static_cast<uint16_t>(100 + 50 * i), 40});
  SaveBackup(table);
  f.device.SetTable(table);
  ASSERT_EQ(Restore(), StepOutcome::Completed);
  EXPECT_EQ(f.host.progress.labels,
            (std::vector<std::string>{std::string(text::kCannotConnect), "",
                                      std::string(text::kReadingTable),
                                      std::string(text::kWritingSettings)}));
  // The first four values are the table read: 1, 2 and 3 blocks out of 127 round to 1, 2 and 2.
  // The gauge then starts again from 0 and moves once per region, with halves going to the even
  // number: 12.5 gives 12 and 37.5 gives 38.
  EXPECT_EQ(f.host.progress.gauge,
            (std::vector<int>{0, 1, 2, 2, 0, 12, 25, 38, 50, 62, 75, 88, 100}));
  EXPECT_TRUE(f.host.progress.gaugeVisible);
  EXPECT_FALSE(f.host.progress.cancelVisible);
  // The table's three blocks; the reads that check the written regions come after the writes.
  const auto reads = f.device.Requests(cmdReadBlock);
  ASSERT_GE(reads.size(), 3u);
  // Reading the table runs with the short reply timeout of 100. It is raised to 2000 before the
  // first prepare and stays there when the step ends.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(reads[i].replyTimeout, 100);
  for (const auto& r : Writes()) EXPECT_EQ(r.replyTimeout, 2000);
  EXPECT_EQ(f.link->ReplyTimeout, 2000);
  EXPECT_EQ(f.host.questions, (std::vector<std::string>{std::string(text::kReplugQuestion)}));
  EXPECT_EQ(f.host.fileDialogs, (std::vector<FileKind>{FileKind::Settings}));
  // The fields the main window keeps: the device's table was loaded last.
  EXPECT_EQ(f.settings.DeviceVersion, 0x1234);
  EXPECT_EQ(f.settings.SettingsVersion, 0x1234);
  EXPECT_EQ(f.settings.SettingsLayoutVersion, kLayout);
  EXPECT_EQ(f.settings.DeviceLayoutVersion, kLayout);
  EXPECT_TRUE(std::equal(f.settings.RegionTable.begin(), f.settings.RegionTable.end(),
                         f.device.memory.begin() + 32));
  ExpectCleanedUp();
}

TEST_F(RestoreTest, NoAnswerOtherThanYesTouchesNothing) {
  f.host.yesNoAnswers = {false};
  SaveBackup({1, {{100, 20}}, kLayout});
  EXPECT_EQ(Restore(), StepOutcome::Cancelled);
  // The question comes before everything else: no port is opened, no window is created and no file
  // is asked for.
  EXPECT_TRUE(f.ports.opened.empty());
  EXPECT_EQ(f.host.progressWindowsCreated, 0);
  EXPECT_TRUE(f.device.requests.empty());
  EXPECT_TRUE(f.host.fileDialogs.empty());
}

TEST_F(RestoreTest, ClosingTheFileDialogEndsWithoutAMessage) {
  f.host.fileToChoose.reset();
  EXPECT_EQ(Restore(), StepOutcome::Cancelled);
  // The dialog opens only after the device has answered, so one cmdConnect is in the log even
  // though no file was chosen.
  ExpectNothingWritten(false);
  EXPECT_TRUE(f.host.errors.empty());
  EXPECT_TRUE(f.host.infos.empty());
  ExpectCleanedUp();
}

TEST_F(RestoreTest, CancelWhileConnectingEndsBeforeTheFileDialog) {
  // With zero answers allowed the device stays silent and the step keeps trying to connect. The
  // Cancel is pressed from the message processing during that wait.
  f.device.answerOnly[cmdConnect] = 0;
  f.host.onProcessMessages = [this] { f.host.PressCancel(); };
  EXPECT_EQ(Restore(), StepOutcome::Cancelled);
  EXPECT_TRUE(f.host.fileDialogs.empty());
  ExpectCleanedUp();
}

TEST_F(RestoreTest, AFileThatCannotBeReadLeavesAsAFileErrorAfterTheCleanUp) {
  f.host.fileToChoose = dir.path() / "missing.nast";
  // Unlike a refused file, an unreadable one leaves as an exception. The progress window and the
  // port must be released on that way out too.
  EXPECT_THROW(Restore(), FileError);
  ExpectNothingWritten(false);
  EXPECT_TRUE(f.host.infos.empty());
  ExpectCleanedUp();
}

// The command line hands over the backup it has already read: the restore takes it where it
// would open its dialog, once, and writes from those bytes.
TEST_F(RestoreTest, AGivenBackupIsTakenWhereTheDialogWouldOpen) {
  const TableSpec table{1, {{100, 20}}, kLayout};
  f.device.SetTable(table);
  const std::vector<uint8_t> backup = BuildBackupFile(f.device.version, BackupImage(table));
  int calls = 0;
  std::vector<uint8_t> sentBefore;
  // Copies the command list at the moment it is called, which shows when the restore asks for the
  // file: after the connection and before the table is read. The path names no existing file, so
  // the bytes can only come from the InputFile itself.
  const InputFileSource given = [&]() -> std::optional<InputFile> {
    ++calls;
    sentBefore = f.device.Commands();
    return InputFile{dir.path() / "not-on-disk.nast", backup};
  };
  StepContext context = f.Context();
  EXPECT_EQ(RunSettingsRestore(context, f.settings, given).outcome, StepOutcome::Completed);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(sentBefore, std::vector<uint8_t>{cmdConnect});
  EXPECT_TRUE(f.host.fileDialogs.empty());
  // The complete exchange for one region of Size 20: connect, three table blocks, prepare, a
  // single piece of 16 bytes, store.
  const std::vector<uint8_t> expected = {cmdConnect,    cmdReadBlock,     cmdReadBlock,
                                         cmdReadBlock,  cmdPrepareRegion, cmdPutBuffer,
                                         cmdStoreRegion};
  EXPECT_EQ(f.device.Commands(), expected);
  const auto writes = Writes();
  ASSERT_EQ(writes.size(), 3u);
  const std::vector<uint8_t> image = BackupImage(table);
  // Region 1 at offset 100 holds 20 bytes: the 16 sent start at image position 68.
  EXPECT_EQ(writes[1].Data(), std::vector<uint8_t>(image.begin() + 68, image.begin() + 84));
  ExpectCleanedUp();
}

// The whole service cycle on the fake device: what a backup saved comes back, except the
// last 4 bytes of each region, and block 0 is never touched.
TEST_F(RestoreTest, ABackupRestoresEveryRegionButItsLastFourBytes) {
  // Region 1 starts at byte 64, inside the region table that begins at byte 32, and its 36 written
  // bytes end at 99. Region 3 ends exactly at the end of the memory, and its last written byte is
  // 4091.
  const TableSpec table{3, {{64, 40}, {500, 100}, {4000, 96}}, kLayout};
  f.device.SetTable(table);
  f.folder = dir.path();
  {
    StepContext context = f.Context();
    ASSERT_EQ(RunSettingsBackup(context, f.settings).outcome, StepOutcome::Completed);
  }
  const auto saved = f.device.memory;
  // The settings change after the backup (a firmware update resets them).
  for (size_t i = 0; i < f.device.memory.size(); ++i) {
    // Bytes 32 to 95 are spared because they hold the table: with a spoiled count, entry or layout
    // word the restore would be refused. Block 0 is changed too, so a write into it would show.
    if (i < 32 || i >= 96) f.device.memory[i] ^= 0x5A;
  }
  const auto changed = f.device.memory;
  // The backup names its file after the fixture's clock, 09:05 on 25 November 2017.
  f.host.fileToChoose = dir.path() / "2017_11_25_09_05.nast";
  ASSERT_EQ(Restore(), StepOutcome::Completed);

  for (size_t i = 0; i < 4096; ++i) {
    bool restored = false;
    for (const auto& [offset, size] : table.entries) {
      // The last 4 bytes of a region do not count as restored. For Offset 500 and Size 100 the
      // range is 500 to 595, and bytes 596 to 599 must keep their changed values.
      restored = restored || (i >= offset && i < offset + size - 4u);
    }
    ASSERT_EQ(f.device.memory[i], restored ? saved[i] : changed[i]) << "byte " << i;
  }
}

}  // namespace
}  // namespace corvane::testing

namespace corvane::testing {
namespace {

TEST_F(RestoreTest, TheResultSaysWhatTheDeviceHolds) {
  struct Case {
    const char* what;
    uint16_t fileVersion;
    uint16_t deviceLayout;
    StepOutcome outcome;
    FailureReason failure;
  };
  // Both refusals leave the device unwritten, yet a layout mismatch has a reason of its own, so a
  // caller can tell it from the other refusals.
  const Case cases[] = {
      {"written", 0x1234, kLayout, StepOutcome::Completed, FailureReason::None},
      {"another version word", 0x1235, kLayout, StepOutcome::Failed, FailureReason::NothingWritten},
      {"another settings layout", 0x1234, kLayout + 1, StepOutcome::Failed,
       FailureReason::LayoutMismatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RestoreBench t;
    t.SaveBackup(BuildBackupFile(c.fileVersion, BackupImage({1, {{100, 20}}, kLayout})));
    t.f.device.SetTable({1, {{100, 20}}, c.deviceLayout});
    EXPECT_EQ(t.Restore(), c.outcome);
    EXPECT_EQ(t.last.failure, c.failure);
    // The message in the result must be the very text the user saw, from the infos after a success
    // and from the errors after a refusal. Exactly one may have been shown.
    const auto& shown = c.outcome == StepOutcome::Completed ? t.f.host.infos : t.f.host.errors;
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(t.last.message, shown[0]);
  }
}

TEST_F(RestoreTest, AnotherDeviceThanTheOneExpectedGetsNothing) {
  SaveBackup({1, {{100, 20}}, kLayout});
  f.device.SetTable({1, {{100, 20}}, kLayout});
  // Only the type differs from what is expected; the version is 0x1234 on both sides. The backup
  // and the tables match too, so nothing but the identity check can stop this restore.
  f.device.type = 4;
  RestoreOptions options;
  options.askReplug = false;
  EXPECT_EQ(Restore(options, ExpectedDevice{{9, 0x1234}, text::kAnotherDeviceFormat}),
            StepOutcome::Failed);
  ExpectNothingWritten(false);
  EXPECT_EQ(last.failure, FailureReason::AnotherDevice);
  ASSERT_EQ(f.host.errors.size(), 1u);
  // The message has to name both devices, the one that answered and the one expected.
  EXPECT_NE(f.host.errors[0].find("ответил МК (тип 4, версия 0x1234), а ожидался МК (тип 9"),
            std::string::npos)
      << f.host.errors[0];
  // The caller had seen the device restart: nothing was asked.
  EXPECT_TRUE(f.host.questions.empty());
  ExpectCleanedUp();
}

}  // namespace
}  // namespace corvane::testing
