#include "settings/service_cycle.h"

#include <utility>

#include "base/errors.h"
#include "base/format.h"
#include "base/scope_exit.h"
#include "base/texts.h"
#include "boot/devices_away.h"
#include "boot/firmware_update.h"
#include "boot/location_watch.h"
#include "link/tsl_rs.h"
#include "platform/files.h"
#include "settings/backup_file.h"
#include "settings/restore_plan.h"
#include "settings/settings_backup.h"
#include "settings/settings_restore.h"
#include "settings/usable_table.h"

namespace corvane {
namespace {

CycleResult Stopped(CyclePhase phase, const StepResult& step, CycleResult result) {
  result.phase = phase;
  result.outcome = step.outcome;
  result.failure = step.failure;
  return result;
}

// A backup whose settings the restore would refuse ends the cycle before the firmware is
// loaded: the device keeps what it holds, and its settings are in the file all the same.
StepResult RefuseUnrestorable(StepContext& step, StepResult backup) {
  if (backup.outcome != StepOutcome::Completed) return backup;
  const BackupContents contents = ReadBackupFile(backup.writtenBytes);
  const std::vector<FileDamage> damages = BackupTableDamages(contents.image);
  if (damages.empty()) return backup;
  backup.outcome = StepOutcome::Failed;
  backup.failure = FailureReason::NothingWritten;
  backup.message = BackupDamageText(damages.front());
  RefusalValues values;
  values.kind = RefusalValues::Kind::Damaged;
  values.damage = damages.front();
  backup.refusal = values;
  step.host.ShowError(backup.message);
  return backup;
}

}  // namespace

CycleResult RunServiceCycle(StepContext& context, SettingsState& state, const CycleInput& input,
                            CycleFront& front) {
  TSL_RS& link = context.link;
  const bool autoSearch = context.autoSearch;
  const int32_t port = link.PortNumber;
  const ScopeExit restoreContext([&] {
    context.expectedDevice.reset();
    context.autoSearch = autoSearch;
    if (!autoSearch) link.PortNumber = port;
  });
  CycleResult result;

  // An image for another device ends the cycle before a block of its settings is read.
  context.expectedDevice = ExpectedDevice{input.firmwareFor, text::kTypeMismatch};
  const StepResult backup = front.RunStep(CyclePhase::Backup, [&state](StepContext& step) {
    return RefuseUnrestorable(step, RunSettingsBackup(step, state));
  });
  result.device = backup.device;
  result.backupFile = backup.writtenFile;
  if (backup.outcome != StepOutcome::Completed) return Stopped(CyclePhase::Backup, backup, result);
  const std::vector<uint8_t> savedBytes = backup.writtenBytes;

  // Where the device is, taken while it still answers there: its port, and its place on the
  // bus when the system tells it.
  DeviceDeparture departure{link.PortNumber, {}};
  try {
    departure.location = LocationOfPort(context.devices, departure.port);
  } catch (const Error&) {
    // A list that cannot be read now leaves the device to be followed by its port.
  }

  const StepResult flash = front.RunStep(CyclePhase::Flash, [&input](StepContext& step) {
    return RunFirmwareUpdate(step, input.firmware);
  });
  if (flash.outcome != StepOutcome::Completed) return Stopped(CyclePhase::Flash, flash, result);

  std::optional<int32_t> back;
  bool untold = false;
  {
    const DevicesAway::Absence away(*context.run.devicesAway);
    back = front.WaitForReturn(departure);
    untold = departure.location.empty() && !away.Alone();
  }
  if (!back) {
    result.phase = CyclePhase::Wait;
    result.outcome = StepOutcome::Cancelled;
    result.failure = FailureReason::SettingsIncomplete;
    return result;
  }
  if (untold) {
    result.phase = CyclePhase::Wait;
    result.outcome = StepOutcome::Failed;
    result.failure = FailureReason::SettingsIncomplete;
    result.returnUntold = true;
    return result;
  }
  // The restore goes to the port the device is back on and nowhere else: a search could find
  // another device first.
  if (!departure.location.empty() || !autoSearch) {
    context.autoSearch = false;
    link.PortNumber = *back;
    // A port the link's last scan did not see would be swapped for the first one it did
    // (another device's): the device is known to be back on this one.
    if (*back >= 1 && *back <= TSL_RS::kPortCount)
      link.PortAvailable[static_cast<size_t>(*back)] = true;
  }

  // Only the device that was backed up gets its settings, and they are the bytes the backup
  // saved: a backup file that no longer holds them is not used.
  context.expectedDevice = ExpectedDevice{*backup.device, text::kAnotherDeviceFormat};
  const std::filesystem::path saved = backup.writtenFile;
  bool fileChanged = false;
  const InputFileSource backupFile = [&saved, &savedBytes, &fileChanged,
                                      &input]() -> std::optional<InputFile> {
    std::vector<uint8_t> onDisk;
    try {
      onDisk = ReadWholeFile(saved, kMaxBackupFileReadSize);
    } catch (const FileError&) {
    }
    if (onDisk != savedBytes) {
      fileChanged = true;
      throw FileError(FormatText(input.backupChangedFormat, PathToUtf8(saved)));
    }
    return InputFile{saved, savedBytes};
  };
  RestoreOptions options;
  options.verify = input.verify;
  // The restart has been seen (or the device never left the bus): no question about replugging.
  options.askReplug = false;
  const StepResult restore =
      front.RunStep(CyclePhase::Restore, [&state, &backupFile, &options](StepContext& step) {
        return RunSettingsRestore(step, state, backupFile, options);
      });
  result = Stopped(CyclePhase::Restore, restore, result);
  if (restore.outcome != StepOutcome::Completed && fileChanged) {
    // The device's settings must not be lost with this run: the saved bytes go to a new file.
    result.backupFileChanged = true;
    try {
      const std::string name =
          WriteBackupFile(context.backupFolder, context.now(), savedBytes, context.run);
      result.savedAgain = context.backupFolder / PathFromUtf8(name);
    } catch (const FileError& error) {
      result.saveAgainError = error.what();
    }
  }
  return result;
}

}  // namespace corvane
