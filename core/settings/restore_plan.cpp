#include "settings/restore_plan.h"

#include <algorithm>

#include "base/format.h"
#include "base/texts.h"
#include "settings/backup_file.h"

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
  if (!IsWritableRegion(*backup)) return EntryDamage(FileDamage::Kind::BadRegion, i, *backup);
  return BeyondFile(image, i, *backup);
}

RestorePlan PlanRestore(std::span<const uint8_t> image,
                        std::span<const uint8_t, kDeviceTableSize> deviceTable) {
  const auto backupCount = ReadRegionCount(image);
  if (!backupCount) {
    return Refuse(text::kSettingsFileTooShort, TooShort(image));
  }
  const int32_t count = std::min(*backupCount, ReadRegionCount(deviceTable).value());
  if (count <= 0) return {};
  if (count > kRegionTableCapacity) {
    FileDamage damage;
    damage.kind = FileDamage::Kind::TooManyRegions;
    // The smaller of the two counts is too many: the backup's own is, too.
    damage.regionCount = *backupCount;
    return Refuse(text::kTooManyRegions, damage);
  }

  RestorePlan plan;
  for (int i = 1; i <= count; ++i) {
    const auto backup = ReadRegionEntry(image, i);
    // The device's 96 bytes hold entries up to 23, more than a table can have.
    const auto device = ReadRegionEntry(deviceTable, i).value();
    if (!backup) {
      return Refuse(text::kSettingsFileTooShort, TooShort(image));
    }
    if (!IsWritableRegion(*backup)) {
      return Refuse(text::kBadBackupRegionFormat, i,
                    EntryDamage(FileDamage::Kind::BadRegion, i, *backup));
    }
    if (!IsWritableRegion(device)) {
      return Refuse(text::kBadDeviceRegionFormat, i,
                    EntryDamage(FileDamage::Kind::DeviceRegionBad, i, device));
    }
    RegionWrite region;
    region.device = device;
    region.sourcePosition = backup->Offset - kSettingsImageStart;
    region.dataLength =
        static_cast<uint16_t>(std::min(backup->Size, device.Size) - kRegionTailSize);
    region.deviceLength = static_cast<uint16_t>(device.Size - kRegionTailSize);
    if (const auto beyond = BeyondFile(image, i, *backup)) {
      return Refuse(text::kRegionBeyondFileFormat, i, *beyond);
    }
    plan.regions.push_back(region);
  }
  return plan;
}

}  // namespace corvane
