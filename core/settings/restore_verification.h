#pragma once

// Reading a restore back: the whole settings memory is read before the restore writes and
// again after it. The bytes it sent must be the backup's, and every byte it did not send must
// be as it was, so that a device which stored a region wrongly or wrote past it is found.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "settings/restore_plan.h"
#include "settings/settings_memory.h"

namespace corvane {

// The first byte of blocks 1 to 127 that the restore did not leave as it should have.
struct RestoreMismatch {
  int region = 0;             // the region whose sent bytes differ (from 1); 0: a byte the
                              // restore did not send has changed
  uint16_t regionOffset = 0;  // that region's absolute offset, and the bytes sent to it
  uint16_t regionLength = 0;
  uint16_t address = 0;  // absolute offset of the differing byte
  uint8_t expected = 0;  // the backup's byte, or what the device held there before
  uint8_t inDevice = 0;  // what the device holds now
};

// Compares settings memory as read after the restore (`after`) with what it held before
// (`before`) and what the plan sent from `image` (both memories hold blocks 1 to 127 at their
// absolute offsets; block 0 is not looked at). Each region's sent bytes must be the backup's.
// The rest of the length the device was told (when the backup's region is shorter) and each
// written region's last 4 bytes are the device's own to fill. Every other byte must be as it
// was. Returns the first difference, or nullopt.
std::optional<RestoreMismatch> FindRestoreMismatch(
    const RestorePlan& plan, std::span<const uint8_t> image,
    std::span<const uint8_t, kSettingsMemorySize> before,
    std::span<const uint8_t, kSettingsMemorySize> after);

// The person's text for a mismatch: the region and the byte, or the block and byte that
// changed, with both values.
std::string MismatchText(const RestoreMismatch& mismatch);

}  // namespace corvane
