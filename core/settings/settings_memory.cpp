/*
 * Reads settings blocks over the link and decodes the region table at the start of an image. The
 * table readers work on bytes already in memory, the device's or a backup's, and check the length
 * before they index. IsWritableRegion judges a decoded entry by its numbers alone.
 */
#include "settings/settings_memory.h"

#include <algorithm>

#include "base/gauge_percent.h"
#include "base/host.h"
#include "base/texts.h"
#include "boot/bootloader_commands.h"
#include "boot/confirmed_reads.h"

namespace corvane {
namespace {

static_assert(kSettingsBlockSize == SettingsBlockSize);

// Low byte first; the caller has already checked that `at` + 1 lies inside `bytes`.
uint16_t WordAt(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

}  // namespace

SettingsBlock ReadSettingsBlock(TSL_RS& link, uint16_t block) {
  return ReadBlock(link, block);
}

std::optional<uint16_t> ReadImageBlocks(TSL_RS& link, ProgressWindow& progress,
                                        std::span<uint8_t> into, uint64_t irregularitiesBefore,
                                        const std::string& label, uint16_t first) {
  BlockReadProgress shown;
  shown.read = [&progress](uint16_t block) {
    progress.SetGaugeValue(GaugePercent(block, kLastImageBlock));
  };
  // Set only when a second reading starts, so the label is put back only if it was changed.
  bool confirmed = false;
  shown.confirming = [&progress, &confirmed] {
    confirmed = true;
    progress.SetLabel(std::string(text::kConfirmingSettings));
    progress.SetGaugeValue(0);
  };
  const std::optional<uint16_t> disagreeing =
      ReadBlocksConfirmed(link, first, kSettingsBlockSize, into, irregularitiesBefore, shown);
  if (confirmed) progress.SetLabel(label);
  return disagreeing;
}

std::optional<RegionEntry> ReadRegionEntry(std::span<const uint8_t> image, int i) {
  // Entry 0 would be RegionCount's own four bytes.
  if (i < 1) return std::nullopt;
  const size_t at = 4 * static_cast<size_t>(i);
  // Only the length limits i here: entry 15 would decode bytes 60 to 63, where LayoutVersion lies,
  // so callers must stop at 14.
  if (at + 4 > image.size()) return std::nullopt;
  return RegionEntry{WordAt(image, at), WordAt(image, at + 2)};
}

std::optional<int32_t> ReadRegionCount(std::span<const uint8_t> image) {
  if (image.size() < 4) return std::nullopt;
  const uint32_t value = static_cast<uint32_t>(image[0]) | (static_cast<uint32_t>(image[1]) << 8) |
                         (static_cast<uint32_t>(image[2]) << 16) |
                         (static_cast<uint32_t>(image[3]) << 24);
  // Bytes FF FF FF FF give -1, so callers must expect negative counts.
  return static_cast<int32_t>(value);
}

std::optional<uint16_t> ReadLayoutVersion(std::span<const uint8_t> image) {
  if (image.size() < kLayoutVersionPosition + 2) return std::nullopt;
  return WordAt(image, kLayoutVersionPosition);
}

bool IsWritableRegion(const RegionEntry& entry) {
  // Offset 4000 with Size 100 ends at exactly 4096 and passes; Size 101 does not.
  return entry.Offset >= kSettingsImageStart && entry.Size >= kRegionTailSize &&
         static_cast<size_t>(entry.Offset) + entry.Size - kRegionTailSize <= kSettingsMemorySize;
}

}  // namespace corvane
