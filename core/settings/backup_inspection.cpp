/*
 * Takes a backup file apart and gathers its version, table entries and damages into one result. A
 * file below the minimum size gets just one damage, and its region count and layout version stay
 * unset.
 */
#include "settings/backup_inspection.h"

#include <algorithm>

#include "settings/backup_file.h"
#include "settings/restore_plan.h"
#include "settings/usable_table.h"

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
  // The result keeps the raw count; only the listing is clamped, so -1 lists nothing and 20 lists
  // 14 entries.
  const int listed = std::clamp<int32_t>(*result.regionCount, 0, kRegionTableCapacity);
  for (int i = 1; i <= listed; ++i) {
    result.regions.push_back({i, ReadRegionEntry(image, i).value()});
  }
  result.damages = BackupTableDamages(image);
  return result;
}

}  // namespace corvane
