#include <gtest/gtest.h>

#include <vector>

#include "base/gauge_percent.h"
#include "boot/bootloader_commands.h"
#include "settings/settings_memory.h"
#include "settings_fake_device.h"

namespace corvane::testing {
namespace {

TEST(RegionTable, EntriesCountAndLayoutVersionSitWhereTheTableSays) {
  std::vector<uint8_t> image(68);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i);
  // Entry 1 is table bytes 4..7, entry 14 bytes 56..59, Offset first, both little-endian.
  EXPECT_EQ(ReadRegionEntry(image, 1), (RegionEntry{0x0504, 0x0706}));
  EXPECT_EQ(ReadRegionEntry(image, 14), (RegionEntry{0x3938, 0x3B3A}));
  EXPECT_EQ(ReadLayoutVersion(image), 0x3D3C);
  EXPECT_EQ(ReadRegionCount(image), 0x03020100);
  EXPECT_FALSE(ReadRegionEntry(image, 0));  // entries count from 1
}

TEST(RegionTable, RegionCountIsSigned) {
  std::vector<uint8_t> image(68);
  PutLongAt(image, 0, -2);
  EXPECT_EQ(ReadRegionCount(image), -2);
}

TEST(RegionTable, NothingIsReadPastTheBytesGiven) {
  const std::vector<uint8_t> image(9);
  EXPECT_TRUE(ReadRegionEntry(image, 1));
  EXPECT_FALSE(ReadRegionEntry(image, 2));  // would need bytes 8..11
  EXPECT_FALSE(ReadLayoutVersion(image));
  EXPECT_FALSE(ReadRegionCount(std::vector<uint8_t>(3)));
  EXPECT_TRUE(ReadLayoutVersion(std::vector<uint8_t>(62)));
  EXPECT_FALSE(ReadLayoutVersion(std::vector<uint8_t>(61)));
}

TEST(RegionTable, WritableRegionsLieInsideBlocks1To127) {
  struct Case {
    uint16_t offset, size;
    bool writable;
  };
  const Case cases[] = {
      {32, 4, true},       // first byte of block 1, nothing to write
      {100, 20, true},     // image positions 68..87
      {31, 20, false},     // would reach into block 0
      {0, 20, false},      // the settings header
      {100, 3, false},     // shorter than its own 4-byte tail
      {100, 0, false},     //
      {4000, 100, true},   // writes up to 4095; only the never-written tail passes the end
      {4000, 101, false},  // would write byte 4096
      {4092, 4, true},     // nothing written, at the very end
      {65535, 65535, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsWritableRegion({c.offset, c.size}), c.writable) << c.offset << " " << c.size;
  }
}

TEST(GaugePercent, RoundsToNearestWithHalvesToEven) {
  std::vector<int> eighths;
  for (int i = 1; i <= 8; ++i) eighths.push_back(GaugePercent(i, 8));
  EXPECT_EQ(eighths, (std::vector<int>{12, 25, 38, 50, 62, 75, 88, 100}));
  // The backup's and the table read's values out of 127.
  EXPECT_EQ(GaugePercent(1, 127), 1);
  EXPECT_EQ(GaugePercent(2, 127), 2);
  EXPECT_EQ(GaugePercent(3, 127), 2);
  EXPECT_EQ(GaugePercent(63, 127), 50);
  EXPECT_EQ(GaugePercent(64, 127), 50);
  EXPECT_EQ(GaugePercent(127, 127), 100);
  EXPECT_EQ(GaugePercent(1, 200), 0);  // 0.5 -> 0
  EXPECT_EQ(GaugePercent(3, 200), 2);  // 1.5 -> 2
  EXPECT_EQ(GaugePercent(5, 200), 2);  // 2.5 -> 2
}

TEST(ReadSettingsBlock, AsksForTheBlockAndTakesTheReplyInOrder) {
  SettingsFixture f;
  f.link->OpenPort(3);
  f.link->ReplyTimeout = 100;
  const SettingsBlock block = ReadSettingsBlock(*f.link, 127);
  ASSERT_EQ(f.device.requests.size(), 1u);
  EXPECT_EQ(f.device.requests[0].command, cmdReadBlock);
  EXPECT_EQ(f.device.requests[0].payload, (std::vector<uint8_t>{127, 0}));
  EXPECT_TRUE(std::equal(block.begin(), block.end(), f.device.memory.begin() + 127 * 32));
  EXPECT_EQ(f.link->ReplyTimeout, 100);  // left as the caller set it
}

}  // namespace
}  // namespace corvane::testing
