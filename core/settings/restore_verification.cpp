#include "settings/restore_verification.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <set>

namespace corvane {

std::vector<uint16_t> BlocksToVerify(const RestorePlan& plan) {
  std::set<uint16_t> blocks;
  for (const RegionWrite& region : plan.regions) {
    if (region.dataLength == 0) continue;
    const size_t first = region.device.Offset / kSettingsBlockSize;
    const size_t last = (region.device.Offset + region.dataLength - 1u) / kSettingsBlockSize;
    for (size_t block = first; block <= last; ++block) blocks.insert(static_cast<uint16_t>(block));
  }
  return {blocks.begin(), blocks.end()};
}

std::optional<RegionMismatch> FindRestoreMismatch(
    const RestorePlan& plan, std::span<const uint8_t> image,
    std::span<const uint8_t, kSettingsMemorySize> memory) {
  for (size_t i = 0; i < plan.regions.size(); ++i) {
    const RegionWrite& region = plan.regions[i];
    // PlanRestore has made sure that both ranges lie inside what they are taken from.
    const auto sent = image.subspan(region.sourcePosition, region.dataLength);
    const auto stored = memory.subspan(region.device.Offset, region.dataLength);
    const auto [inBackup, inDevice] = std::mismatch(sent.begin(), sent.end(), stored.begin());
    if (inBackup == sent.end()) continue;
    const auto at = static_cast<uint16_t>(inBackup - sent.begin());
    return RegionMismatch{static_cast<int>(i + 1),
                          region.device.Offset,
                          region.dataLength,
                          static_cast<uint16_t>(region.device.Offset + at),
                          *inDevice,
                          *inBackup};
  }
  return std::nullopt;
}

std::string MismatchText(const RegionMismatch& m) {
  char text[320];
  std::snprintf(text, sizeof text,
                "Проверка записи не пройдена: область %d (смещение %u, %u байт) в МК отличается "
                "от файла настроек: в байте %u записано 0x%02X, в файле 0x%02X.",
                m.region, static_cast<unsigned>(m.offset), static_cast<unsigned>(m.length),
                static_cast<unsigned>(m.address), static_cast<unsigned>(m.inDevice),
                static_cast<unsigned>(m.inBackup));
  return text;
}

std::optional<RegionMismatch> VerifyRestoredRegions(TSL_RS& link, const RestorePlan& plan,
                                                    std::span<const uint8_t> image) {
  std::array<uint8_t, kSettingsMemorySize> memory{};
  for (const uint16_t block : BlocksToVerify(plan)) {
    const SettingsBlock bytes = ReadSettingsBlock(link, block);
    std::copy(bytes.begin(), bytes.end(), memory.begin() + block * kSettingsBlockSize);
  }
  return FindRestoreMismatch(plan, image, memory);
}

}  // namespace corvane
