// What an answer that comes late, twice or without its data costs a whole step, on the fake
// clock: seconds, not minutes, while what the step reads and writes stays exactly right.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "boot/bootloader_commands.h"
#include "settings/backup_file.h"
#include "settings/settings_backup.h"
#include "settings_fake_device.h"
#include "settings_restore_fixture.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

constexpr uint64_t kOneIrregularityMs = 3000;
constexpr uint64_t kTenIrregularitiesMs = 20000;

// How the device answers one request: as the emulator's late, duplicate and short faults do.
struct Fault {
  enum Kind { Late, Twice, Short };
  uint8_t command;
  size_t index;  // that command's request, counted from 0
  Kind kind;
  uint64_t ms = 0;        // Late: how late the answer is; Twice: how long after it the copy comes
  bool everyOne = false;  // every request of the command from `index` on
};

void Inject(FakeSettingsDevice& device, FakeLine& line, const std::vector<Fault>& faults) {
  // Later answers are not held back by a late one.
  line.inTimeOrder = true;
  device.shapeReply = [faults](const SettingsRequest& r, size_t index,
                               const std::vector<uint8_t>& reply, FakeLine& on) {
    for (const Fault& fault : faults) {
      if (fault.command != r.command) continue;
      if (index != fault.index && !(fault.everyOne && index > fault.index)) continue;
      switch (fault.kind) {
        case Fault::Late:
          on.Reply(reply, fault.ms);
          break;
        case Fault::Twice:
          on.Reply(reply);
          on.Reply(reply, fault.ms);
          break;
        case Fault::Short:
          on.Reply(ReplyFrame(r.command));
          break;
      }
      return true;
    }
    return false;
  };
}

std::vector<Fault> TenLateBlockReads(size_t first, size_t step) {
  std::vector<Fault> faults;
  for (size_t i = 0; i < 10; ++i)
    faults.push_back({cmdReadBlock, first + i * step, Fault::Late, 500});
  return faults;
}

struct BackupRun {
  StepOutcome outcome = StepOutcome::Failed;
  uint64_t tookMs = 0;
  bool fileRight = false;
};

BackupRun Backup(const std::vector<Fault>& faults) {
  TempDir dir;
  SettingsFixture f;
  f.folder = dir.path();
  Inject(f.device, f.ports.Line(3), faults);
  StepContext context = f.Context();
  const uint64_t start = f.clock.NowMs();
  const StepResult result = RunSettingsBackup(context, f.settings);
  BackupRun run{result.outcome, f.clock.NowMs() - start, false};
  if (result.outcome == StepOutcome::Completed) {
    run.fileRight = ReadBackupFile(FileBytes(result.writtenFile)).image == f.device.Image();
  }
  return run;
}

struct RestoreRun {
  StepOutcome outcome = StepOutcome::Failed;
  uint64_t tookMs = 0;
  std::array<uint8_t, 4096> memory{};
};

RestoreRun Restore(const std::vector<Fault>& faults, bool verify = true) {
  VerifiedRestore t;
  Inject(t.f.device, t.f.ports.Line(3), faults);
  const uint64_t start = t.f.clock.NowMs();
  const StepResult result = t.Restore(verify);
  return {result.outcome, t.f.clock.NowMs() - start, t.f.device.memory};
}

// cmdReadBlock requests of a verified restore: blocks 1 to 3 (the table), 4 to 127, then 1 to
// 127 after the writes.
constexpr size_t kTableRead = 1;
constexpr size_t kRestRead = 3 + 60;
constexpr size_t kLastBeforeWrites = 126;
constexpr size_t kVerificationRead = 127 + 60;

TEST(IrregularityCostTest, OneIrregularityInABackupCostsSecondsAndTheFileIsRight) {
  const BackupRun clean = Backup({});
  ASSERT_EQ(clean.outcome, StepOutcome::Completed);
  struct Case {
    const char* what;
    Fault fault;
  };
  const Case cases[] = {
      {"block 1 500 ms late", {cmdReadBlock, 0, Fault::Late, 500}},
      {"block 64 150 ms late", {cmdReadBlock, 63, Fault::Late, 150}},
      {"block 64 500 ms late", {cmdReadBlock, 63, Fault::Late, 500}},
      {"block 127 500 ms late", {cmdReadBlock, 126, Fault::Late, 500}},
      {"block 64 twice, the copy at once", {cmdReadBlock, 63, Fault::Twice, 0}},
      {"block 64 twice, the copy 50 ms later", {cmdReadBlock, 63, Fault::Twice, 50}},
      {"block 64 twice, the copy 400 ms later", {cmdReadBlock, 63, Fault::Twice, 400}},
      {"block 126 twice, the copy 1 ms later", {cmdReadBlock, 125, Fault::Twice, 1}},
      {"block 127 twice, the copy 1 ms later", {cmdReadBlock, 126, Fault::Twice, 1}},
      {"block 64 without its data", {cmdReadBlock, 63, Fault::Short}},
      {"the connection's answer 500 ms late", {cmdConnect, 0, Fault::Late, 500}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BackupRun run = Backup({c.fault});
    ASSERT_EQ(run.outcome, StepOutcome::Completed);
    EXPECT_TRUE(run.fileRight);
    EXPECT_LE(run.tookMs, clean.tookMs + kOneIrregularityMs);
  }
}

TEST(IrregularityCostTest, OneIrregularityInAVerifiedRestoreCostsSecondsAndTheMemoryIsRight) {
  const RestoreRun clean = Restore({});
  ASSERT_EQ(clean.outcome, StepOutcome::Completed);
  struct Case {
    const char* what;
    Fault fault;
  };
  const Case cases[] = {
      {"a table block 500 ms late", {cmdReadBlock, kTableRead, Fault::Late, 500}},
      {"a block before the writes 300 ms late", {cmdReadBlock, kRestRead, Fault::Late, 300}},
      {"the last block before the writes 500 ms late",
       {cmdReadBlock, kLastBeforeWrites, Fault::Late, 500}},
      {"a block read back 500 ms late", {cmdReadBlock, kVerificationRead, Fault::Late, 500}},
      {"a table block twice", {cmdReadBlock, kTableRead, Fault::Twice, 1}},
      {"a block before the writes twice, the copy 400 ms later",
       {cmdReadBlock, kRestRead, Fault::Twice, 400}},
      {"the last block before the writes twice",
       {cmdReadBlock, kLastBeforeWrites, Fault::Twice, 1}},
      {"a block read back twice", {cmdReadBlock, kVerificationRead, Fault::Twice, 1}},
      {"a piece acknowledged twice", {cmdPutBuffer, 1, Fault::Twice, 1}},
      {"a region's store acknowledged twice", {cmdStoreRegion, 0, Fault::Twice, 1}},
      {"a block before the writes without its data", {cmdReadBlock, kRestRead, Fault::Short}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RestoreRun run = Restore({c.fault});
    ASSERT_EQ(run.outcome, StepOutcome::Completed);
    EXPECT_EQ(run.memory, clean.memory);
    EXPECT_LE(run.tookMs, clean.tookMs + kOneIrregularityMs);
  }
}

TEST(IrregularityCostTest, EveryPieceAcknowledgedTwiceStillCostsSeconds) {
  // Each acknowledgement's copy may be taken for the next write's: a plain restore reads back
  // what it wrote, and neither it nor a verified one reads the memory slowly for that.
  for (const bool verify : {false, true}) {
    SCOPED_TRACE(verify ? "verified" : "plain");
    const RestoreRun clean = Restore({}, verify);
    const RestoreRun run = Restore({{cmdPutBuffer, 0, Fault::Twice, 1, true}}, verify);
    ASSERT_EQ(run.outcome, StepOutcome::Completed);
    EXPECT_EQ(run.memory, clean.memory);
    EXPECT_LE(run.tookMs, clean.tookMs + kOneIrregularityMs);
  }
}

TEST(IrregularityCostTest, TenIrregularitiesInOneStepCostAtMostTwentySeconds) {
  const BackupRun cleanBackup = Backup({});
  struct BackupCase {
    const char* what;
    std::vector<Fault> faults;
  };
  std::vector<Fault> mixed;
  for (size_t i = 0; i < 10; ++i) {
    mixed.push_back(
        {cmdReadBlock, 5 + 12 * i, i % 2 ? Fault::Twice : Fault::Late, i % 2 ? 1u : 500u});
  }
  const BackupCase backups[] = {
      {"ten blocks 500 ms late", TenLateBlockReads(5, 12)},
      // Every other request: each late block's retry is the request after it.
      {"ten blocks in a row 500 ms late", TenLateBlockReads(100, 2)},
      {"five late, five twice", mixed},
  };
  for (const BackupCase& c : backups) {
    SCOPED_TRACE(c.what);
    const BackupRun run = Backup(c.faults);
    ASSERT_EQ(run.outcome, StepOutcome::Completed);
    EXPECT_TRUE(run.fileRight);
    EXPECT_LE(run.tookMs, cleanBackup.tookMs + kTenIrregularitiesMs);
  }

  const RestoreRun cleanRestore = Restore({});
  std::vector<Fault> spread = TenLateBlockReads(0, 25);  // before and after the writes
  for (size_t piece = 0; piece < 3; ++piece)
    spread[piece * 3] = {cmdPutBuffer, piece, Fault::Twice, 1};
  const RestoreRun run = Restore(spread);
  ASSERT_EQ(run.outcome, StepOutcome::Completed);
  EXPECT_EQ(run.memory, cleanRestore.memory);
  EXPECT_LE(run.tookMs, cleanRestore.tookMs + kTenIrregularitiesMs);
}

}  // namespace
}  // namespace corvane::testing
