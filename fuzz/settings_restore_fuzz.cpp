// A settings backup file and a device's region table, both arbitrary: the file reader gives
// back exactly what a backup of its image would hold, and the restore's plan either refuses
// (and then writes nothing) or writes at least one region, of a file that inspect calls intact,
// each only inside settings memory, never into block 0, with bytes taken from inside the
// backup's image.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_check.h"
#include "settings/backup_file.h"
#include "settings/restore_plan.h"
#include "settings/settings_memory.h"
#include "settings/usable_table.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kDeviceTableSize) return 0;
  std::span<const uint8_t, kDeviceTableSize> deviceTable(data, kDeviceTableSize);
  const std::span<const uint8_t> file(data + kDeviceTableSize, size - kDeviceTableSize);

  const BackupContents contents = ReadBackupFile(file);
  FUZZ_CHECK(contents.image.size() == (file.size() > 2 ? file.size() - 2 : 0));
  if (file.size() >= kBackupVersionSize) {
    const std::vector<uint8_t> rebuilt = BuildBackupFile(contents.version, contents.image);
    FUZZ_CHECK(std::equal(rebuilt.begin(), rebuilt.end(), file.begin(), file.end()));
  }

  const RestorePlan plan = PlanRestore(contents.image, deviceTable);
  if (plan.refusal) {
    FUZZ_CHECK(plan.regions.empty());
    FUZZ_CHECK(!plan.refusal->empty());
    return 0;
  }
  // A restore that goes ahead writes something, and only from a file judged usable.
  FUZZ_CHECK(!plan.regions.empty());
  FUZZ_CHECK(BackupTableDamages(contents.image).empty());
  FUZZ_CHECK(plan.regions.size() <= static_cast<size_t>(kRegionTableCapacity));
  for (size_t i = 0; i < plan.regions.size(); ++i) {
    const RegionWrite& write = plan.regions[i];
    const std::optional<RegionEntry> entry = ReadRegionEntry(deviceTable, static_cast<int>(i) + 1);
    FUZZ_CHECK(entry && *entry == write.device);
    FUZZ_CHECK(write.device.Size >= kRegionTailSize);
    FUZZ_CHECK(write.device.Offset >= kSettingsImageStart);  // never into block 0
    FUZZ_CHECK(write.deviceLength == write.device.Size - kRegionTailSize);
    FUZZ_CHECK(size_t{write.device.Offset} + write.deviceLength <= kSettingsMemorySize);
    FUZZ_CHECK(write.dataLength <= write.deviceLength);
    FUZZ_CHECK(write.sourcePosition + write.dataLength <= contents.image.size());
  }
  return 0;
}
