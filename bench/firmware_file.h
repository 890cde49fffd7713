#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace corvane::bench {

// Writes a firmware file of `size` bytes (pseudo-random contents) whose last 7 bytes are the
// trailer for `type`, `version` and the base address 0x9D000000.
void WriteFirmwareFile(const std::filesystem::path& path, size_t size, uint8_t type,
                       uint16_t version);

}  // namespace corvane::bench
