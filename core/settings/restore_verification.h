#pragma once

// Reading restored settings back: after a restore has written its regions, the blocks that
// hold them are read again with the same block request the backup uses, and every byte the
// restore sent is compared with the backup's own byte.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "settings/restore_plan.h"
#include "settings/settings_memory.h"

namespace corvane {

class TSL_RS;

// The first byte of the device that differs from what the restore sent.
struct RegionMismatch {
  int region = 0;        // entry number, from 1
  uint16_t offset = 0;   // the region's absolute offset in the device
  uint16_t length = 0;   // bytes the restore sent to it
  uint16_t address = 0;  // absolute offset of the differing byte
  uint8_t inDevice = 0;  // what the device holds there
  uint8_t inBackup = 0;  // what the backup holds
};

// The blocks that hold the bytes the plan writes, each once, in ascending order. Regions that
// send no byte need no block.
std::vector<uint16_t> BlocksToVerify(const RestorePlan& plan);

// Compares every byte that the plan sends from `image` with `memory`, the device's settings
// memory as read back (only the blocks of BlocksToVerify need to be filled in). The first
// differing byte of the first differing region, or nullopt when all agree.
std::optional<RegionMismatch> FindRestoreMismatch(
    const RestorePlan& plan, std::span<const uint8_t> image,
    std::span<const uint8_t, kSettingsMemorySize> memory);

// The person's text for a mismatch: it names the region, where it lies and the first byte that
// differs.
std::string MismatchText(const RegionMismatch& mismatch);

// Reads the blocks of BlocksToVerify with cmdReadBlock (ReplyTimeout as the caller left it)
// and compares. A link error passes to the caller.
std::optional<RegionMismatch> VerifyRestoredRegions(TSL_RS& link, const RestorePlan& plan,
                                                    std::span<const uint8_t> image);

}  // namespace corvane
