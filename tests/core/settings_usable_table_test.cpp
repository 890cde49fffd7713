#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "settings/backup_file.h"
#include "settings/backup_inspection.h"
#include "settings/restore_plan.h"
#include "settings/usable_table.h"
#include "settings_fake_device.h"

namespace corvane::testing {
namespace {

constexpr uint16_t kLayout = 0x0301;

// Fourteen sound entries of Size 8, ten bytes apart: whatever the count says, the entries it
// names are writable, so the count alone decides.
std::vector<std::pair<uint16_t, uint16_t>> SoundEntries() {
  std::vector<std::pair<uint16_t, uint16_t>> entries;
  for (int i = 0; i < 14; ++i) entries.push_back({static_cast<uint16_t>(100 + 10 * i), 8});
  return entries;
}

std::vector<uint8_t> Image(const TableSpec& table) {
  std::vector<uint8_t> image(kSettingsImageSize, 0x5A);
  WriteTable(image, table);
  return image;
}

std::array<uint8_t, kDeviceTableSize> DeviceTable(const TableSpec& table) {
  std::vector<uint8_t> bytes(kDeviceTableSize);
  WriteTable(bytes, table);
  std::array<uint8_t, kDeviceTableSize> result{};
  std::copy(bytes.begin(), bytes.end(), result.begin());
  return result;
}

// The same verdict on a file wherever it is looked at: the rule itself, inspect, and the
// restore's plan against a device with a sound table of three regions.
TEST(UsableTable, EveryCountGetsOneVerdictFromInspectAndRestore) {
  struct Case {
    int32_t count;
    std::optional<FileDamage::Kind> damage;  // nullopt: usable
    size_t regionsWritten;                   // against the device's three
  };
  const Case cases[] = {
      {std::numeric_limits<int32_t>::min(), FileDamage::Kind::NoRegions, 0},
      {-5, FileDamage::Kind::NoRegions, 0},
      {-1, FileDamage::Kind::NoRegions, 0},
      {0, FileDamage::Kind::NoRegions, 0},
      {1, std::nullopt, 1},
      {3, std::nullopt, 3},
      {kRegionTableCapacity, std::nullopt, 3},
      {kRegionTableCapacity + 1, FileDamage::Kind::TooManyRegions, 0},
      {0x7fffffff, FileDamage::Kind::TooManyRegions, 0},
  };
  const auto device = DeviceTable({3, {{300, 20}, {400, 20}, {500, 20}}, kLayout});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    const std::vector<uint8_t> image = Image({c.count, SoundEntries(), kLayout});
    const std::vector<FileDamage> damages = BackupTableDamages(image);
    const BackupInspection inspection = InspectBackupFile(BuildBackupFile(0x0100, image));
    const RestorePlan plan = PlanRestore(image, device);

    EXPECT_EQ(inspection.damages, damages);
    if (!c.damage) {
      EXPECT_TRUE(damages.empty());
      EXPECT_FALSE(plan.refusal);
      EXPECT_EQ(plan.regions.size(), c.regionsWritten);
      continue;
    }
    ASSERT_EQ(damages.size(), 1u);
    EXPECT_EQ(damages[0].kind, *c.damage);
    EXPECT_EQ(damages[0].regionCount, c.count);
    ASSERT_TRUE(plan.refusal);
    EXPECT_EQ(*plan.refusal, BackupDamageText(damages[0]));
    EXPECT_EQ(plan.damage, damages[0]);
    EXPECT_TRUE(plan.regions.empty());
  }
}

TEST(UsableTable, AnEntryPastTheDevicesCountStillMakesTheFileUnusable) {
  // The device takes two regions; the file's third cannot be written anywhere.
  const std::vector<uint8_t> image = Image({3, {{100, 20}, {200, 20}, {0, 0}}, kLayout});
  const RestorePlan plan = PlanRestore(image, DeviceTable({2, {{300, 20}, {400, 20}}, kLayout}));
  const std::vector<FileDamage> damages = BackupTableDamages(image);
  ASSERT_EQ(damages.size(), 1u);
  EXPECT_EQ(damages[0].kind, FileDamage::Kind::BadRegion);
  EXPECT_EQ(damages[0].region, 3);
  EXPECT_EQ(plan.damage, damages[0]);
  EXPECT_EQ(InspectBackupFile(BuildBackupFile(0x0100, image)).damages, damages);
}

TEST(UsableTable, TooManyRegionsAlsoNamesTheDamagedEntriesAmongTheFirst14) {
  auto entries = SoundEntries();
  entries[4] = {20, 8};  // region 5 over the settings header
  const std::vector<FileDamage> damages = BackupTableDamages(Image({40, entries, kLayout}));
  ASSERT_EQ(damages.size(), 2u);
  EXPECT_EQ(damages[0].kind, FileDamage::Kind::TooManyRegions);
  EXPECT_EQ(damages[1].kind, FileDamage::Kind::BadRegion);
  EXPECT_EQ(damages[1].region, 5);
}

TEST(UsableTable, ADeviceWhoseTableNamesNoRegionGetsNothingWritten) {
  const std::vector<uint8_t> image = Image({2, {{100, 20}, {200, 20}}, kLayout});
  for (const int32_t count : {0, -1, std::numeric_limits<int32_t>::min()}) {
    SCOPED_TRACE(count);
    const RestorePlan plan =
        PlanRestore(image, DeviceTable({count, {{300, 20}, {400, 20}}, kLayout}));
    ASSERT_TRUE(plan.damage);
    EXPECT_EQ(plan.damage->kind, FileDamage::Kind::DeviceNoRegions);
    EXPECT_EQ(plan.damage->regionCount, count);
    EXPECT_TRUE(plan.regions.empty());
  }
  // A device count above what a table holds is the backup's 14 at most.
  const RestorePlan many = PlanRestore(image, DeviceTable({20, {{300, 20}, {400, 20}}, kLayout}));
  EXPECT_FALSE(many.refusal);
  EXPECT_EQ(many.regions.size(), 2u);
}

}  // namespace
}  // namespace corvane::testing
