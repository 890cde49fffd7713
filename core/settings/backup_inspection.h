#pragma once

// A backup file looked at on its own, with no device: what it holds and whether the restore
// would take it.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "boot/refusal_values.h"
#include "settings/settings_memory.h"

namespace corvane {

struct BackupInspection {
  struct Region {
    int index = 0;  // from 1
    RegionEntry entry;
  };
  uint64_t fileSize = 0;
  uint16_t version = 0;                   // the version word
  std::optional<int32_t> regionCount;     // nullopt: the file is too short to hold the table
  std::optional<uint16_t> layoutVersion;  // likewise
  std::vector<Region> regions;            // the entries the count names, up to the 14 a table holds
  // Every check the restore makes on the file alone (BackupTableDamages), in its order; empty:
  // the file is intact and a restore takes it. The version word, the layout version and the
  // device's own table can only be judged against a device.
  std::vector<FileDamage> damages;
};

BackupInspection InspectBackupFile(std::span<const uint8_t> file);

}  // namespace corvane
