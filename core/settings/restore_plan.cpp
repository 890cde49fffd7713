#include "settings/restore_plan.h"

#include <algorithm>

#include "base/format.h"
#include "base/texts.h"

namespace corvane {
namespace {

RestorePlan Refuse(std::string_view text) {
  return RestorePlan{{}, std::string(text)};
}

RestorePlan Refuse(std::string_view pattern, int number) {
  return Refuse(FormatText(pattern, std::to_string(number)));
}

}  // namespace

RestorePlan PlanRestore(std::span<const uint8_t> image,
                        std::span<const uint8_t, kDeviceTableSize> deviceTable) {
  const auto backupCount = ReadRegionCount(image);
  if (!backupCount) return Refuse(text::kSettingsFileTooShort);
  const int32_t count = std::min(*backupCount, ReadRegionCount(deviceTable).value());
  if (count <= 0) return {};
  if (count > kRegionTableCapacity) return Refuse(text::kTooManyRegions);

  RestorePlan plan;
  for (int i = 1; i <= count; ++i) {
    const auto backup = ReadRegionEntry(image, i);
    // The device's 96 bytes hold entries up to 23, more than a table can have.
    const auto device = ReadRegionEntry(deviceTable, i).value();
    if (!backup) return Refuse(text::kSettingsFileTooShort);
    if (!IsWritableRegion(*backup)) return Refuse(text::kBadBackupRegionFormat, i);
    if (!IsWritableRegion(device)) return Refuse(text::kBadDeviceRegionFormat, i);
    RegionWrite region;
    region.device = device;
    region.sourcePosition = backup->Offset - kSettingsImageStart;
    region.dataLength =
        static_cast<uint16_t>(std::min(backup->Size, device.Size) - kRegionTailSize);
    region.deviceLength = static_cast<uint16_t>(device.Size - kRegionTailSize);
    // The whole of the backup's region has to be in the file, not only the part the device
    // takes: a file cut short inside a region is damaged.
    if (region.sourcePosition + backup->Size - kRegionTailSize > image.size()) {
      return Refuse(text::kRegionBeyondFileFormat, i);
    }
    plan.regions.push_back(region);
  }
  return plan;
}

}  // namespace corvane
