#pragma once

#include <cstdint>
#include <vector>

namespace corvane::sim {

// Region table of the built-in settings memory.
struct SampleRegion {
  uint16_t offset;
  uint16_t size;
};
inline constexpr SampleRegion kSampleRegions[] = {
    {128, 96}, {256, 512}, {1024, 1024}, {3072, 1024}};
inline constexpr uint16_t kSampleLayoutVersion = 0x0003;

// 4096 bytes of settings memory as a device leaves the factory: a header in block 0 (an
// identification text, then bytes 16 to 19 still erased), the region table at block 1 and
// regions whose every byte tells its region and position: region i (from 1) holds
// (i << 4) | (k & 0x0F) at its byte k. Bytes outside the regions are 0xFF.
std::vector<uint8_t> SampleSettings();

}  // namespace corvane::sim
