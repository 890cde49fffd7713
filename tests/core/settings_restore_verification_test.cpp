#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/texts.h"
#include "boot/input_file.h"
#include "settings/backup_file.h"
#include "settings/restore_plan.h"
#include "settings/restore_verification.h"
#include "settings/settings_restore.h"
#include "settings_fake_device.h"
#include "settings_restore_fixture.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

// A region the restore sends `length` bytes of, from image position `source` to `deviceOffset`,
// in a device region of `length` + `unsent` + 4 bytes.
RegionWrite Region(uint16_t deviceOffset, size_t source, uint16_t length, uint16_t unsent = 0) {
  const auto deviceLength = static_cast<uint16_t>(length + unsent);
  return RegionWrite{
      {deviceOffset, static_cast<uint16_t>(deviceLength + 4)}, source, length, deviceLength};
}

class MismatchTest : public ::testing::Test {
 protected:
  MismatchTest() {
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 5 + 1);
    for (size_t i = 0; i < before.size(); ++i) before[i] = static_cast<uint8_t>(i * 3 + 7);
    // Region 1: 20 bytes of image 68.. to device 140.., 8 more the device keeps for itself;
    // region 2: 10 bytes of image 300.. to device 400...
    plan.regions = {Region(140, 68, 20, 8), Region(400, 300, 10)};
    after = before;
    std::copy_n(image.begin() + 68, 20, after.begin() + 140);
    std::copy_n(image.begin() + 300, 10, after.begin() + 400);
  }
  std::optional<RestoreMismatch> Find() const {
    return FindRestoreMismatch(plan, image, before, after);
  }

  std::vector<uint8_t> image = std::vector<uint8_t>(4064);
  std::array<uint8_t, 4096> before{};
  std::array<uint8_t, 4096> after{};
  RestorePlan plan;
};

TEST_F(MismatchTest, BytesTheDeviceMayFillAreNotCompared) {
  EXPECT_FALSE(Find());
  const size_t devicesOwn[] = {
      160, 167,  // region 1: the 8 bytes of its length that the backup had none for
      168, 171,  // region 1's last 4 bytes
      410, 413,  // region 2's last 4 bytes
      0,   31,   // block 0: neither read nor written by a restore
  };
  for (const size_t at : devicesOwn) after[at] ^= 0xFF;
  EXPECT_FALSE(Find());
}

TEST_F(MismatchTest, TheFirstByteThatIsNotWhatTheRestoreLeftIsNamed) {
  struct Case {
    const char* what;
    size_t at;
    int region;
  };
  const Case cases[] = {
      {"a sent byte stored wrongly", 405, 2},          {"the first sent byte", 140, 1},
      {"just behind a region's last 4 bytes", 172, 0}, {"a byte of the table in block 1", 40, 0},
      {"the last byte of the memory", 4095, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::array<uint8_t, 4096> saved = after;
    const uint8_t expected = after[c.at];
    after[c.at] ^= 0x10;
    const auto mismatch = Find();
    ASSERT_TRUE(mismatch);
    EXPECT_EQ(mismatch->region, c.region);
    EXPECT_EQ(mismatch->address, c.at);
    EXPECT_EQ(mismatch->expected, expected);
    EXPECT_EQ(mismatch->inDevice, expected ^ 0x10);
    after = saved;
  }
}

TEST_F(MismatchTest, TheTextNamesTheBlockAndTheByte) {
  after[405] ^= 0x10;
  auto text = MismatchText(*Find());
  EXPECT_NE(text.find("область 2 (смещение 400, 10 байт)"), std::string::npos) << text;
  EXPECT_NE(text.find("в блоке 12, байте 21"), std::string::npos) << text;
  after[405] ^= 0x10;

  after[4095] = 0xAB;
  before[4095] = 0x12;
  text = MismatchText(*Find());
  EXPECT_NE(text.find("блок 127, байт 31"), std::string::npos) << text;
  EXPECT_NE(text.find("было 0x12, стало 0xAB"), std::string::npos) << text;
}

TEST_F(MismatchTest, ALaterRegionOverAnEarlierOneCounts) {
  // Region 3 is stored over the first 4 sent bytes of region 2.
  plan.regions.push_back(Region(398, 1000, 6));
  std::copy_n(image.begin() + 1000, 6, after.begin() + 398);
  EXPECT_FALSE(Find());
}

TEST(VerifiedRestoreTest, TheWholeMemoryIsReadBeforeAndAfterTheWrites) {
  VerifiedRestore t;
  const StepResult result = t.Restore();
  ASSERT_EQ(result.outcome, StepOutcome::Completed);
  EXPECT_EQ(t.BlocksRead(false), Blocks(1, 127));
  EXPECT_EQ(t.BlocksRead(true), Blocks(1, 127));
  // Reads before the writes keep the connection's budget; after them the restore's own.
  const auto& requests = t.f.device.requests;
  EXPECT_EQ(requests[4].replyTimeout, 100);  // cmdConnect, three table blocks, block 4
  EXPECT_EQ(requests.back().replyTimeout, 2000);
  EXPECT_TRUE(t.f.host.errors.empty());
  EXPECT_EQ(t.f.host.infos, (std::vector<std::string>{std::string(text::kSettingsWritten)}));
  EXPECT_EQ(result.failure, FailureReason::None);
  EXPECT_FALSE(t.f.PortOpen());
}

TEST(VerifiedRestoreTest, WhatTheDeviceGotWrongFailsTheRestoreAndIsNamed) {
  struct Case {
    const char* what;
    size_t at;  // the byte spoiled after the second store
    const char* named;
  };
  const Case cases[] = {
      {"a byte of a region stored wrongly", 333, "область 2 (смещение 300, 66 байт)"},
      // Region 2 spans 300..369 with its last 4 bytes; a store past it changes 370 on.
      {"a store that wrote past its region", 370, "блок 11, байт 18"},
      {"a byte far from both regions", 2000, "блок 62, байт 16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VerifiedRestore t;
    int stores = 0;
    t.f.device.afterStore = [&](std::array<uint8_t, 4096>& memory) {
      if (++stores == 2) memory[c.at] ^= 0x04;
    };
    const StepResult result = t.Restore();
    EXPECT_EQ(result.outcome, StepOutcome::Failed);
    EXPECT_EQ(result.failure, FailureReason::SettingsIncomplete);
    ASSERT_EQ(t.f.host.errors.size(), 1u);
    EXPECT_NE(t.f.host.errors[0].find(c.named), std::string::npos) << t.f.host.errors[0];
    EXPECT_EQ(result.message, t.f.host.errors[0]);
    EXPECT_TRUE(t.f.host.infos.empty());
    EXPECT_FALSE(t.f.host.progress.alive);
    EXPECT_FALSE(t.f.PortOpen());
  }
}

// A plain restore (the default) reads the table and nothing after its writes.
TEST(VerifiedRestoreTest, SwitchedOffOnlyTheTableIsRead) {
  VerifiedRestore t;
  t.f.device.afterStore = [](std::array<uint8_t, 4096>& memory) { memory[333] ^= 0x04; };
  EXPECT_EQ(t.Restore(false).outcome, StepOutcome::Completed);
  EXPECT_EQ(t.BlocksRead(false), Blocks(1, 3));
  EXPECT_TRUE(t.BlocksRead(true).empty());
}

// An acknowledgement names no request: when a write's answer came twice, a later write may have
// taken it for its own before the device had done that one. A plain restore over such a line
// reads back what it wrote; the rest of the memory it has no earlier reading to compare with.
TEST(VerifiedRestoreTest, APlainRestoreOverALineThatAnsweredTwiceReadsBackItsRegions) {
  struct Case {
    const char* what;
    size_t spoiled;  // the byte spoiled after the last store; 0: none
    StepOutcome outcome;
  };
  const Case cases[] = {
      {"stored as sent", 0, StepOutcome::Completed},
      {"a byte of the last region not stored", 333, StepOutcome::Failed},
      {"a byte outside the regions changed: not looked at", 2000, StepOutcome::Completed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VerifiedRestore t;
    t.f.device.shapeReply = [](const SettingsRequest& r, size_t index, const auto& reply,
                               FakeLine& line) {
      // The last piece of the first region is acknowledged twice.
      if (r.command != cmdPutBuffer || index != 1) return false;
      line.Reply(reply);
      line.Reply(reply, 1);
      return true;
    };
    int stores = 0;
    t.f.device.afterStore = [&](std::array<uint8_t, 4096>& memory) {
      if (++stores == 2 && c.spoiled != 0) memory[c.spoiled] ^= 0x04;
    };
    const StepResult result = t.Restore(false);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(t.BlocksRead(false), Blocks(1, 3));
    // Read once: the line is waited on until it is quiet first, and the reading itself shows
    // nothing irregular, so there is nothing to confirm.
    EXPECT_EQ(t.BlocksRead(true), Blocks(1, 127));
    if (c.outcome == StepOutcome::Failed) {
      EXPECT_EQ(result.failure, FailureReason::SettingsIncomplete);
      ASSERT_EQ(t.f.host.errors.size(), 1u);
      EXPECT_NE(t.f.host.errors[0].find("область 2"), std::string::npos) << t.f.host.errors[0];
    } else {
      EXPECT_TRUE(t.f.host.errors.empty());
    }
  }
}

}  // namespace
}  // namespace corvane::testing
