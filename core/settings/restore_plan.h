#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "boot/refusal_values.h"
#include "settings/settings_memory.h"

namespace corvane {

// One region as the restore writes it: the bytes come from where the backup's table puts it,
// and go to where the device's table puts it.
struct RegionWrite {
  RegionEntry device;         // the entry in the device's table
  size_t sourcePosition = 0;  // image position of the first byte sent
  uint16_t dataLength = 0;    // bytes sent: the smaller Size, minus 4
  uint16_t deviceLength = 0;  // length named to the device: the device's Size, minus 4
};

// Either the regions to write, in order, or the reason to write nothing at all.
struct RestorePlan {
  std::vector<RegionWrite> regions;
  std::optional<std::string> refusal;  // the text to show; set: nothing may be written
  std::optional<FileDamage> damage;    // with a refusal: what is damaged, with its values
};

// A backup file of `fileSize` bytes, too short for its version word and whole region table.
FileDamage ShortFileDamage(uint64_t fileSize);

// What the restore refuses in entry `i` of a backup's table on the file alone: an entry the
// image is too short to hold, one that cannot be written (IsWritableRegion), one whose region
// runs past the end of `image`; nullopt when it would be written.
std::optional<FileDamage> BackupEntryDamage(std::span<const uint8_t> image, int i);

// Matches the backup's regions with the device's by entry number: as many regions as the
// smaller RegionCount says. Refuses, before anything is written, a backup whose table is not
// usable (BackupTableDamages), a device whose table names no region, and a device entry to be
// written that is shorter than 4 bytes or lies outside blocks 1 to 127: a restore never
// writes nothing and calls it done, nor sends a byte not taken from `image`.
// `image` is the backup's unscrambled image, `deviceTable` the device's blocks 1 to 3.
inline constexpr size_t kDeviceTableSize = 3 * kSettingsBlockSize;
RestorePlan PlanRestore(std::span<const uint8_t> image,
                        std::span<const uint8_t, kDeviceTableSize> deviceTable);

// The designed text a restore refuses a backup with for `damage`.
std::string BackupDamageText(const FileDamage& damage);

}  // namespace corvane
