/*
 * Finds the regions of a settings image through its region table and stamps the device's mark and
 * port into them.
 */
#include "device/line_settings.h"

#include <algorithm>

#include "device/device_model.h"

namespace corvane::sim {

std::vector<uint8_t> LineDeviceSettings(std::vector<uint8_t> settings, unsigned port) {
  constexpr size_t kTable = 32;  // the region table is block 1
  constexpr int32_t kMostRegions = 14;
  if (settings.size() != 4096) return settings;
  // A negative count marks nothing; one above 14 is cut to 14.
  const int32_t count = static_cast<int32_t>(Long(settings, kTable));
  for (int32_t i = 1; i <= std::min(count, kMostRegions); ++i) {
    // Entry 1 is at byte 36: an offset word, then a size word.
    const size_t entry = kTable + 4 * static_cast<size_t>(i);
    const size_t offset = Word(settings, entry);
    const size_t size = Word(settings, entry + 2);
    if (offset < kTable || size < 6 || offset + size > settings.size()) continue;
    settings[offset] = kLineSettingsMark;
    settings[offset + 1] = static_cast<uint8_t>(port);
  }
  return settings;
}

}  // namespace corvane::sim
