/*
 * Builds a picture of what the settings memory should hold after a restore and reports the first
 * byte that differs from it. The picture starts as the memory read before, is overlaid with each
 * region's sent bytes in plan order, and leaves out the bytes the device may fill itself. A
 * mismatch can then be turned into text.
 */
#include "settings/restore_verification.h"

#include <array>
#include <bitset>
#include <cstdio>

#include "base/texts.h"

namespace corvane {

std::optional<RestoreMismatch> FindRestoreMismatch(
    const RestorePlan& plan, std::span<const uint8_t> image,
    std::span<const uint8_t, kSettingsMemorySize> before,
    std::span<const uint8_t, kSettingsMemorySize> after) {
  // What each byte should hold, and which region sent it (0: none). A later region written
  // over an earlier one counts, as the device stores them in this order.
  std::array<uint8_t, kSettingsMemorySize> expected{};
  std::copy(before.begin(), before.end(), expected.begin());
  std::array<int, kSettingsMemorySize> sentBy{};
  std::bitset<kSettingsMemorySize> devicesOwn;
  for (size_t i = 0; i < plan.regions.size(); ++i) {
    const RegionWrite& region = plan.regions[i];
    // PlanRestore has made sure that these ranges lie inside what they are taken from.
    const size_t offset = region.device.Offset;
    for (size_t k = 0; k < region.dataLength; ++k) {
      expected[offset + k] = image[region.sourcePosition + k];
      sentBy[offset + k] = static_cast<int>(i + 1);
      devicesOwn[offset + k] = false;
    }
    // Covers the unsent rest and the tail. With Offset 100, 36 bytes sent and a device Size of 64,
    // bytes 136 to 163 are not compared. The second bound keeps the index inside the arrays.
    for (size_t k = region.dataLength; k < region.device.Size && offset + k < kSettingsMemorySize;
         ++k) {
      sentBy[offset + k] = 0;
      devicesOwn[offset + k] = true;
    }
  }
  for (size_t at = kSettingsImageStart; at < kSettingsMemorySize; ++at) {
    if (devicesOwn[at] || after[at] == expected[at]) continue;
    RestoreMismatch mismatch;
    mismatch.region = sentBy[at];
    if (mismatch.region > 0) {
      // sentBy counts regions from 1 so that 0 can mean unsent; the plan's index is one lower.
      const RegionWrite& region = plan.regions[static_cast<size_t>(mismatch.region - 1)];
      mismatch.regionOffset = region.device.Offset;
      mismatch.regionLength = region.dataLength;
    }
    mismatch.address = static_cast<uint16_t>(at);
    mismatch.expected = expected[at];
    mismatch.inDevice = after[at];
    return mismatch;
  }
  return std::nullopt;
}

std::string MismatchText(const RestoreMismatch& m) {
  // Address 100 is block 3, byte 4.
  const unsigned block = m.address / kSettingsBlockSize;
  const unsigned byte = m.address % kSettingsBlockSize;
  char text[400];
  if (m.region > 0) {
    std::snprintf(text, sizeof text, text::kRegionMismatchFormat.data(), m.region,
                  static_cast<unsigned>(m.regionOffset), static_cast<unsigned>(m.regionLength),
                  block, byte, static_cast<unsigned>(m.inDevice),
                  static_cast<unsigned>(m.expected));
  } else {
    // The values go in the opposite order to the region text: what was there before comes first,
    // then what is there now.
    std::snprintf(text, sizeof text, text::kOutsideChangeFormat.data(), block, byte,
                  static_cast<unsigned>(m.expected), static_cast<unsigned>(m.inDevice));
  }
  return text;
}

}  // namespace corvane
