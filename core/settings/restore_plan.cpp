/*
 * Decides whether an unscrambled backup can be written to a device, and yields either the list of
 * region writes or a refusal with its text and values. The backup's own table is judged first,
 * then the device's region count, then each device entry just before its write is computed. The
 * entry check and the damage texts stand apart from the plan, so a backup can be judged and
 * described with no device present.
 */
#include "settings/restore_plan.h"

#include <algorithm>

#include "base/format.h"
#include "base/texts.h"
#include "settings/backup_file.h"
#include "settings/usable_table.h"

namespace corvane {
namespace {

RestorePlan Refuse(std::string_view text, const FileDamage& damage) {
  return RestorePlan{{}, std::string(text), damage};
}

RestorePlan Refuse(std::string_view pattern, int number, const FileDamage& damage) {
  return Refuse(FormatText(pattern, std::to_string(number)), damage);
}

// The image as the file holds it: the version word in front of it.
uint64_t FileSizeOf(std::span<const uint8_t> image) {
  // Damages report file sizes, not image sizes: an image of 4064 bytes counts as 4066.
  return kBackupVersionSize + image.size();
}

FileDamage TooShort(std::span<const uint8_t> image) {
  return ShortFileDamage(FileSizeOf(image));
}

FileDamage EntryDamage(FileDamage::Kind kind, int i, const RegionEntry& entry) {
  FileDamage damage;
  damage.kind = kind;
  damage.region = i;
  damage.offset = entry.Offset;
  damage.size = entry.Size;
  return damage;
}

// Where the whole of a backup region ends in its file: the whole region has to be there, not
// only the part the device takes, since a file cut short inside a region is damaged.
uint64_t RegionEndInFile(const RegionEntry& entry) {
  // The tail is left out because the restore never sends those 4 bytes, so a file may end right
  // before them. With Offset 200 and Size 50 the region ends at 2 + (200 - 32) + 50 - 4 = 216.
  return kBackupVersionSize + (entry.Offset - kSettingsImageStart) + entry.Size - kRegionTailSize;
}

std::optional<FileDamage> BeyondFile(std::span<const uint8_t> image, int i,
                                     const RegionEntry& entry) {
  if (RegionEndInFile(entry) <= FileSizeOf(image)) return std::nullopt;
  FileDamage damage = EntryDamage(FileDamage::Kind::RegionBeyondFile, i, entry);
  damage.fileSize = FileSizeOf(image);
  damage.neededSize = RegionEndInFile(entry);
  return damage;
}

}  // namespace

FileDamage ShortFileDamage(uint64_t fileSize) {
  FileDamage damage;
  damage.kind = FileDamage::Kind::TooShort;
  damage.fileSize = fileSize;
  damage.neededSize = kMinimumRestorableFileSize;
  return damage;
}

std::optional<FileDamage> BackupEntryDamage(std::span<const uint8_t> image, int i) {
  const auto backup = ReadRegionEntry(image, i);
  if (!backup) return TooShort(image);
  // This has to come before BeyondFile, whose arithmetic relies on an entry that starts no lower
  // than block 1 and is at least as long as its tail.
  if (!IsWritableRegion(*backup)) return EntryDamage(FileDamage::Kind::BadRegion, i, *backup);
  return BeyondFile(image, i, *backup);
}

RestorePlan PlanRestore(std::span<const uint8_t> image,
                        std::span<const uint8_t, kDeviceTableSize> deviceTable) {
  // The file is judged as a whole and on its own first, by the rule every look at it follows.
  if (const std::vector<FileDamage> damages = BackupTableDamages(image); !damages.empty()) {
    // The plan carries the first damage only; the full list comes from BackupTableDamages.
    return Refuse(BackupDamageText(damages.front()), damages.front());
  }
  const int32_t backupCount = ReadRegionCount(image).value();
  const int32_t deviceCount = ReadRegionCount(deviceTable).value();
  if (deviceCount < 1) {
    FileDamage damage;
    damage.kind = FileDamage::Kind::DeviceNoRegions;
    damage.regionCount = deviceCount;
    return Refuse(text::kNoDeviceRegions, damage);
  }
  // At most the backup's 14: the device's 96 bytes hold entries up to 23.
  const int32_t count = std::min(backupCount, deviceCount);

  RestorePlan plan;
  for (int i = 1; i <= count; ++i) {
    const RegionEntry backup = ReadRegionEntry(image, i).value();
    const RegionEntry device = ReadRegionEntry(deviceTable, i).value();
    if (!IsWritableRegion(device)) {
      // Refuse builds a new plan, so the writes collected for earlier entries are dropped and a
      // refusal never carries regions.
      return Refuse(text::kBadDeviceRegionFormat, i,
                    EntryDamage(FileDamage::Kind::DeviceRegionBad, i, device));
    }
    RegionWrite region;
    region.device = device;
    // A position in the image, not in the file: the version word is already gone, so Offset 200 is
    // read from 168.
    region.sourcePosition = backup.Offset - kSettingsImageStart;
    // Both sizes have passed IsWritableRegion, so taking off the tail cannot go below zero. A
    // backup Size of 40 against a device Size of 64 sends 36 bytes and names a length of 60.
    region.dataLength = static_cast<uint16_t>(std::min(backup.Size, device.Size) - kRegionTailSize);
    region.deviceLength = static_cast<uint16_t>(device.Size - kRegionTailSize);
    plan.regions.push_back(region);
  }
  return plan;
}

std::string BackupDamageText(const FileDamage& damage) {
  switch (damage.kind) {
    case FileDamage::Kind::NoRegions:
      return std::string(text::kNoBackupRegions);
    case FileDamage::Kind::TooManyRegions:
      return std::string(text::kTooManyRegions);
    case FileDamage::Kind::BadRegion:
      return FormatText(text::kBadBackupRegionFormat, std::to_string(damage.region));
    case FileDamage::Kind::DeviceRegionBad:
      return FormatText(text::kBadDeviceRegionFormat, std::to_string(damage.region));
    case FileDamage::Kind::DeviceNoRegions:
      return std::string(text::kNoDeviceRegions);
    case FileDamage::Kind::RegionBeyondFile:
      return FormatText(text::kRegionBeyondFileFormat, std::to_string(damage.region));
    case FileDamage::Kind::TooShort:
    case FileDamage::Kind::TooLarge:
      break;
  }
  return std::string(text::kSettingsFileTooShort);
}

}  // namespace corvane
