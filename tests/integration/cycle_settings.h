#pragma once

// What the tests of a whole `cycle` share: the emulator's settings memory with a region table,
// and the requests one cycle sends to it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

namespace corvane::testing {

inline constexpr int kConnect = 1, kErasePage = 2, kPutBuffer = 4, kReadBlock = 5, kReset = 6,
                     kStoreRegion = 7, kLoadChunk = 10, kPrepareRegion = 12, kProgramRow = 20;

struct CycleRegion {
  uint16_t offset, size;
};
inline const std::vector<CycleRegion> kCycleRegions = {
    {128, 40}, {300, 4}, {400, 200}, {2000, 700}};
inline constexpr uint16_t kCycleLayout = 0x0305;

// Settings memory with no two neighbours alike, never 0 (so that a cleared byte shows), and
// the region table at block 1; `seed` gives each device bytes of its own.
inline std::vector<uint8_t> CycleSettings(uint32_t seed = 0) {
  const auto putWord = [](std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
  };
  std::vector<uint8_t> memory(4096);
  uint32_t x = 0x0badcafe + seed * 7919;
  for (auto& b : memory) {
    x = x * 1103515245 + 12345;
    b = static_cast<uint8_t>((x >> 16) | 1);
  }
  std::fill(memory.begin() + 32, memory.begin() + 100, 0);
  memory[32] = static_cast<uint8_t>(kCycleRegions.size());
  for (size_t i = 0; i < kCycleRegions.size(); ++i) {
    putWord(memory, 32 + 4 * (i + 1), kCycleRegions[i].offset);
    putWord(memory, 32 + 4 * (i + 1) + 2, kCycleRegions[i].size);
  }
  putWord(memory, 32 + 60, kCycleLayout);
  return memory;
}

// The requests of backup, flash (a two-page image) and restore on CycleSettings(), the restore
// reading the whole settings memory before and after its writes.
inline void ExpectOneWholeCycle(const std::map<int, int>& commands) {
  EXPECT_EQ(commands.at(kConnect), 3);
  EXPECT_EQ(commands.at(kReadBlock), 127 + 1 + 127 + 127);
  EXPECT_EQ(commands.at(kErasePage), 2);
  EXPECT_EQ(commands.at(kLoadChunk), 2 * 8 * 64);
  EXPECT_EQ(commands.at(kProgramRow), 2 * 8);
  EXPECT_EQ(commands.at(kReset), 1);
  EXPECT_EQ(commands.at(kPrepareRegion), 4);
  EXPECT_EQ(commands.at(kStoreRegion), 1 + 4);
  EXPECT_EQ(commands.at(kPutBuffer), 1 + 2 + 7 + 22);
}

}  // namespace corvane::testing
