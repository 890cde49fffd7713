#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace corvane {

inline constexpr size_t kScrambleTableSize = 4096;

// The fixed table that backup files are scrambled with (byte k of the image is stored XOR
// ScrambleTable[k mod 4096]). Files are only exchangeable between builds with the same table.
extern const std::array<uint8_t, kScrambleTableSize> ScrambleTable;

}  // namespace corvane
