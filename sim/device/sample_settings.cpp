/*
 * Builds the 4096-byte settings image that SimDevice falls back on when its configuration holds
 * none.
 */
#include "device/sample_settings.h"

#include <cstring>

namespace corvane::sim {

std::vector<uint8_t> SampleSettings() {
  std::vector<uint8_t> memory(4096, 0xFF);
  static constexpr char kIdentity[16] = "CORVANE-SIM";
  std::memcpy(memory.data(), kIdentity, sizeof kIdentity);
  std::memset(memory.data() + 20, 0, 12);

  uint8_t* table = memory.data() + 32;
  std::memset(table, 0, 68);
  const uint32_t count = std::size(kSampleRegions);
  for (int i = 0; i < 4; ++i) table[i] = static_cast<uint8_t>(count >> (8 * i));
  for (uint32_t i = 1; i <= count; ++i) {
    const SampleRegion& region = kSampleRegions[i - 1];
    // Entry i follows the four count bytes, low byte first: region 2 (offset 256, size 512) is
    // stored at memory byte 40 as 00 01 00 02, and byte 5 of the region itself becomes 0x25.
    uint8_t* entry = table + 4 * i;
    entry[0] = static_cast<uint8_t>(region.offset);
    entry[1] = static_cast<uint8_t>(region.offset >> 8);
    entry[2] = static_cast<uint8_t>(region.size);
    entry[3] = static_cast<uint8_t>(region.size >> 8);
    for (uint32_t k = 0; k < region.size; ++k) {
      memory[region.offset + k] = static_cast<uint8_t>(i << 4 | (k & 0x0F));
    }
  }
  table[60] = static_cast<uint8_t>(kSampleLayoutVersion);
  table[61] = static_cast<uint8_t>(kSampleLayoutVersion >> 8);
  return memory;
}

}  // namespace corvane::sim
