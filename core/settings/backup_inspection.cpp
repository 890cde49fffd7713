#include "settings/backup_inspection.h"

#include <algorithm>

#include "settings/backup_file.h"
#include "settings/restore_plan.h"

namespace corvane {

BackupInspection InspectBackupFile(std::span<const uint8_t> file) {
  BackupInspection result;
  result.fileSize = file.size();
  const BackupContents contents = ReadBackupFile(file);
  result.version = contents.version;
  // The restore looks at nothing else of a file this short.
  if (file.size() < kMinimumRestorableFileSize) {
    result.damages.push_back(ShortFileDamage(file.size()));
    return result;
  }
  const std::vector<uint8_t>& image = contents.image;
  result.regionCount = ReadRegionCount(image);
  result.layoutVersion = ReadLayoutVersion(image);
  const int32_t count = *result.regionCount;
  if (count > kRegionTableCapacity) {
    FileDamage damage;
    damage.kind = FileDamage::Kind::TooManyRegions;
    damage.regionCount = count;
    result.damages.push_back(damage);
  }
  const int listed = std::min<int32_t>(count, kRegionTableCapacity);
  for (int i = 1; i <= listed; ++i) {
    result.regions.push_back({i, ReadRegionEntry(image, i).value()});
    if (const auto damage = BackupEntryDamage(image, i)) result.damages.push_back(*damage);
  }
  return result;
}

}  // namespace corvane
