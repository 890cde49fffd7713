/*
 * Builds a firmware image in memory, pseudo-random bytes with a trailer laid over the end, and
 * writes it out in one piece.
 */
#include "firmware_file.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <vector>

namespace corvane::bench {
namespace {

constexpr uint32_t kImageBase = 0x9D000000;

}  // namespace

void WriteFirmwareFile(const std::filesystem::path& path, size_t size, uint8_t type,
                       uint16_t version) {
  // `size` counts the trailer too and must be at least 7, or the copy below would start before the
  // buffer.
  std::vector<uint8_t> bytes(size);
  // The fixed seed gives the same contents on every run.
  std::mt19937 random(20251117);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  // Multi-byte values go low byte first: version 0x0203 becomes 03 02, the base address 00 00 00
  // 9D.
  const uint8_t trailer[7] = {type,
                              static_cast<uint8_t>(version),
                              static_cast<uint8_t>(version >> 8),
                              static_cast<uint8_t>(kImageBase),
                              static_cast<uint8_t>(kImageBase >> 8),
                              static_cast<uint8_t>(kImageBase >> 16),
                              static_cast<uint8_t>(kImageBase >> 24)};
  std::copy(std::begin(trailer), std::end(trailer), bytes.end() - 7);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(size));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace corvane::bench
