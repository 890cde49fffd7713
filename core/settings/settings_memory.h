#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace corvane {

class ProgressWindow;
class TSL_RS;

// Settings memory is read in blocks of 32 bytes, block b holding absolute bytes 32 b to
// 32 b + 31. Block 0 is the firmware's settings header and lies outside backup and restore;
// blocks 1 to 127 form the settings image, image position p holding absolute byte p + 32.
inline constexpr size_t kSettingsBlockSize = 32;
inline constexpr uint16_t kFirstImageBlock = 1;
inline constexpr uint16_t kLastImageBlock = 127;
inline constexpr size_t kSettingsMemorySize = 4096;
inline constexpr size_t kSettingsImageStart = 32;  // absolute offset of image position 0
inline constexpr size_t kSettingsImageSize = 4064;

// The region table at the start of block 1: RegionCount (32-bit signed) in bytes 0 to 3,
// entry i (Offset, Size; 16 bits each) in bytes 4 i to 4 i + 3, LayoutVersion in bytes 60
// and 61. Entries 1 to 14 fit in front of LayoutVersion.
inline constexpr size_t kRegionTableSize = 68;
inline constexpr int kRegionTableCapacity = 14;
inline constexpr size_t kLayoutVersionPosition = 60;
// A restore never writes the last bytes of a region.
inline constexpr uint16_t kRegionTailSize = 4;

using SettingsBlock = std::array<uint8_t, kSettingsBlockSize>;

// Reads one block with cmdReadBlock. The caller sets ReplyTimeout; a link error passes through.
SettingsBlock ReadSettingsBlock(TSL_RS& link, uint16_t block);
// Reads blocks `first`, `first` + 1, ... in turn into `into`, a whole number of blocks long,
// and after each sets the gauge to its share of the image's 127 blocks, so that the restore's
// three table blocks show 1, 2, 2 as the backup's first three do. After an irregularity of the
// link since `irregularitiesBefore` the blocks are read again and compared (ReadBlocksConfirmed),
// under the label "Повторное чтение настроек для проверки..." and the gauge from 0; the label
// of the step's own reading comes back afterwards. Returns the block whose readings never
// agreed, or nullopt. The caller sets ReplyTimeout; a link error passes through.
std::optional<uint16_t> ReadImageBlocks(TSL_RS& link, ProgressWindow& progress,
                                        std::span<uint8_t> into, uint64_t irregularitiesBefore,
                                        const std::string& label,
                                        uint16_t first = kFirstImageBlock);

struct RegionEntry {
  uint16_t Offset = 0;  // absolute offset in settings memory
  uint16_t Size = 0;    // length, its last 4 bytes included

  friend bool operator==(const RegionEntry&, const RegionEntry&) = default;
};

// Entry i (from 1) of the region table at the start of `image`; nullopt when `image` is too
// short to hold it.
std::optional<RegionEntry> ReadRegionEntry(std::span<const uint8_t> image, int i);
// RegionCount and LayoutVersion of the table at the start of `image`; nullopt when `image`
// is too short to hold them.
std::optional<int32_t> ReadRegionCount(std::span<const uint8_t> image);
std::optional<uint16_t> ReadLayoutVersion(std::span<const uint8_t> image);

// Whether a restore can write the entry's region without touching block 0 or running past
// the end of settings memory: Offset at least 32, Size at least 4, and Offset + Size - 4 at
// most 4096.
bool IsWritableRegion(const RegionEntry& entry);

}  // namespace corvane
