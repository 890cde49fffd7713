#include "settings/settings_restore.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/gauge_percent.h"
#include "base/host.h"
#include "base/texts.h"
#include "boot/bootloader_commands.h"
#include "boot/input_file.h"
#include "boot/step_opening.h"
#include "link/tsl_rs.h"
#include "settings/backup_file.h"
#include "settings/restore_plan.h"
#include "settings/restore_verification.h"
#include "settings/settings_memory.h"
#include "settings/settings_state.h"

namespace corvane {
namespace {

// cmdPrepareRegion, the region's data in pieces of 32 bytes (the last one shorter), then
// cmdStoreRegion. Both name the device's length, also when fewer bytes are sent.
void WriteRegion(TSL_RS& link, const RegionWrite& region, std::span<const uint8_t> data) {
  link.ReplyTimeout = kRestoreWriteReplyTimeout;
  SendPrepareRegion(link, region.device.Offset, region.deviceLength);
  uint16_t piece = 0;
  for (size_t at = 0; at < data.size(); at += ChunkSize, ++piece) {
    SendPutBuffer(link, piece, data.subspan(at, std::min<size_t>(ChunkSize, data.size() - at)));
  }
  SendStoreRegion(link, region.device.Offset, region.deviceLength);
}

RefusalValues Damaged(const FileDamage& damage) {
  RefusalValues values;
  values.kind = RefusalValues::Kind::Damaged;
  values.damage = damage;
  return values;
}

}  // namespace

// How long the line is watched after the last write for an answer still on its way.
constexpr uint32_t kSettleAfterWritesMs = 2;

StepResult RunSettingsRestore(StepContext& context, SettingsState& state,
                              const InputFileSource& chooseFile, const RestoreOptions& options) {
  Host& host = context.host;
  if (options.askReplug && !host.AskYesNo(std::string(text::kReplugQuestion))) {
    StepResult declined;
    declined.outcome = StepOutcome::Cancelled;
    return declined;
  }
  // The working buffers are declared below the opening, so they are freed before the window
  // and the port.
  StepOpening opening = OpenStep(context);
  if (!opening.device) return opening.result;
  OpenedDevice& device = *opening.device;

  TSL_RS& link = context.link;
  const uint64_t irregularitiesBefore = link.Irregularities();
  ProgressWindow& progress = device.Progress();
  state.DeviceVersion = device.Identity().version;
  progress.SetLabel("");
  host.ProcessMessages();
  // From here on the restore runs to its end: Cancelled is not looked at again.

  std::optional<InputFile> chosen = chooseFile();
  if (!chosen) return opening.Ended(StepOutcome::Cancelled);
  const std::vector<uint8_t> file = std::move(chosen->bytes);
  // Without the version word and the whole region table there is nothing to check the
  // device against; nothing of such a file is looked at.
  if (file.size() < kMinimumRestorableFileSize) {
    StepResult refused = opening.Failed(std::string(text::kSettingsFileTooShort));
    refused.refusal = Damaged(ShortFileDamage(file.size()));
    return refused;
  }
  const BackupContents contents = ReadBackupFile(file);
  const std::vector<uint8_t>& image = contents.image;
  state.SettingsVersion = contents.version;
  if (state.SettingsVersion != state.DeviceVersion) {
    StepResult refused = opening.Failed(std::string(text::kSettingsVersionMismatch));
    RefusalValues values;
    values.kind = RefusalValues::Kind::BackupVersion;
    values.file.version = state.SettingsVersion;
    values.device = device.Identity();
    refused.refusal = values;
    return refused;
  }
  std::copy_n(image.begin(), kRegionTableSize, state.RegionTable.begin());
  state.SettingsLayoutVersion = ReadLayoutVersion(image).value();

  progress.SetLabel(std::string(text::kReadingTable));
  progress.SetGaugeValue(0);
  progress.SetGaugeVisible(true);
  host.ProcessMessages();
  progress.SetCancelVisible(false);

  // Blocks 1 to 3, with ReplyTimeout still the 100 ms of the connection. With the verification
  // the rest of the memory follows, into the same copy of what the device held before.
  std::array<uint8_t, kSettingsMemorySize> before{};
  const std::span<uint8_t, kDeviceTableSize> deviceTable(before.data() + kSettingsImageStart,
                                                         kDeviceTableSize);
  if (const auto block = ReadImageBlocks(link, progress, deviceTable, irregularitiesBefore,
                                         std::string(text::kReadingTable))) {
    return opening.Failed(FormatText(text::kTableReadsDisagreeFormat, std::to_string(*block)));
  }
  std::copy_n(deviceTable.begin(), kRegionTableSize, state.RegionTable.begin());
  state.DeviceLayoutVersion = ReadLayoutVersion(deviceTable).value();
  if (state.DeviceLayoutVersion != state.SettingsLayoutVersion) {
    context.failureSoFar = FailureReason::LayoutMismatch;
    StepResult refused = opening.Failed(std::string(text::kLayoutVersionMismatch));
    RefusalValues values;
    values.kind = RefusalValues::Kind::BackupLayout;
    values.file.version = state.SettingsVersion;
    values.device = device.Identity();
    values.fileLayout = state.SettingsLayoutVersion;
    values.deviceLayout = state.DeviceLayoutVersion;
    refused.refusal = values;
    return refused;
  }

  // Every region is checked before the first one is written: a damaged table or file is
  // refused as a whole, never half restored.
  const RestorePlan plan = PlanRestore(image, deviceTable);
  if (plan.refusal) {
    StepResult refused = opening.Failed(*plan.refusal);
    if (plan.damage) refused.refusal = Damaged(*plan.damage);
    return refused;
  }
  if (options.planOnly) {
    StepResult planned = opening.Ended(StepOutcome::Completed);
    StepPlan steps;
    for (const RegionWrite& write : plan.regions) {
      steps.regions.push_back({static_cast<int>(steps.regions.size() + 1), write.device.Offset,
                               write.deviceLength, write.dataLength, write.sourcePosition});
    }
    planned.plan = steps;
    return planned;
  }

  if (options.verify) {
    progress.SetLabel(std::string(text::kReadingSettings));
    const auto rest = std::span(before).subspan(kSettingsImageStart + kDeviceTableSize);
    const auto firstRest =
        static_cast<uint16_t>(kFirstImageBlock + kDeviceTableSize / kSettingsBlockSize);
    if (const auto block = ReadImageBlocks(link, progress, rest, irregularitiesBefore,
                                           std::string(text::kReadingSettings), firstRest)) {
      return opening.Failed(FormatText(text::kTableReadsDisagreeFormat, std::to_string(*block)));
    }
  }

  progress.SetLabel(std::string(text::kWritingSettings));
  progress.SetGaugeValue(0);
  progress.SetGaugeVisible(true);
  host.ProcessMessages();

  const int count = static_cast<int>(plan.regions.size());
  for (int i = 0; i < count; ++i) {
    const RegionWrite& write = plan.regions[static_cast<size_t>(i)];
    context.failureSoFar = FailureReason::SettingsIncomplete;
    WriteRegion(link, write, std::span(image).subspan(write.sourcePosition, write.dataLength));
    progress.SetGaugeValue(GaugePercent(i + 1, count));
  }
  // An acknowledgement names no request: on a line that has shown an answer nobody waited for,
  // the last write's may have been another's, and the device may not have stored it yet. What
  // was written is then read back, also without the verification.
  link.SettleLine(kSettleAfterWritesMs);
  const bool lineIrregular = link.Irregularities() > irregularitiesBefore;
  if (options.verify || lineIrregular) {
    // ReplyTimeout stays the restore's own, as for all its requests after the first write.
    progress.SetLabel(std::string(text::kVerifyingSettings));
    progress.SetGaugeValue(0);
    std::array<uint8_t, kSettingsMemorySize> after{};
    if (const auto block =
            ReadImageBlocks(link, progress, std::span(after).subspan(kSettingsImageStart),
                            irregularitiesBefore, std::string(text::kVerifyingSettings))) {
      context.failureSoFar = FailureReason::SettingsIncomplete;
      return opening.Failed(FormatText(text::kVerifyReadsDisagreeFormat, std::to_string(*block)));
    }
    // Without the reading before, only the regions written can be checked.
    if (const auto mismatch = FindRestoreMismatch(
            plan, image, options.verify ? std::span(before) : std::span(after), after)) {
      context.failureSoFar = FailureReason::SettingsIncomplete;
      return opening.Failed(MismatchText(*mismatch));
    }
  }

  // Shown while the progress window is still up and the port still open.
  return opening.Completed(std::string(text::kSettingsWritten));
}

}  // namespace corvane
