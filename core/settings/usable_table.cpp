/*
 * Checks the region count first, then each entry, collecting damages instead of stopping at the
 * first; only a table cut short returns at once.
 */
#include "settings/usable_table.h"

#include <algorithm>

#include "settings/backup_file.h"
#include "settings/restore_plan.h"
#include "settings/settings_memory.h"

namespace corvane {

std::vector<FileDamage> BackupTableDamages(std::span<const uint8_t> image) {
  const auto count = ReadRegionCount(image);
  if (!count || image.size() < kRegionTableSize) {
    // The version word is not part of `image`, so its size is added back.
    return {ShortFileDamage(kBackupVersionSize + image.size())};
  }
  std::vector<FileDamage> damages;
  if (*count < 1 || *count > kRegionTableCapacity) {
    FileDamage damage;
    damage.kind = *count < 1 ? FileDamage::Kind::NoRegions : FileDamage::Kind::TooManyRegions;
    damage.regionCount = *count;
    damages.push_back(damage);
  }
  // A count of -1 checks no entries, 20 checks 14.
  const int entries = std::clamp<int32_t>(*count, 0, kRegionTableCapacity);
  for (int i = 1; i <= entries; ++i) {
    if (const auto damage = BackupEntryDamage(image, i)) damages.push_back(*damage);
  }
  return damages;
}

}  // namespace corvane
