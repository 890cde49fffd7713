#pragma once

// What makes a backup's region table one that a restore can use. The file is judged on its own,
// the same way wherever it is looked at (inspect, restore, dry run, the cycle's own backup), so
// that a file called intact is never refused by a restore and none that a restore takes is
// called damaged.
#include <cstdint>
#include <span>
#include <vector>

#include "boot/refusal_values.h"

namespace corvane {

// Every damage of the region table at the start of `image` (a backup's unscrambled image), in
// the order the restore meets them; empty: the table is usable. A usable table names 1 to 14
// regions (with none a restore would write nothing and still report success; more than 14 do
// not fit in front of LayoutVersion), and each of them can be written (IsWritableRegion) and
// lies wholly inside the file. With more than 14 the damages of its first 14 entries follow.
std::vector<FileDamage> BackupTableDamages(std::span<const uint8_t> image);

}  // namespace corvane
