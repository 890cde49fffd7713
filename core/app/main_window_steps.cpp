/*
 * Binds the main window's three device steps to the functions that run them. The firmware and
 * restore steps are wrapped so that each run builds its file source from that run's host, with the
 * size limit for its kind of file.
 */
#include "app/main_window_logic.h"
#include "base/host.h"
#include "boot/firmware_image.h"
#include "boot/firmware_update.h"
#include "boot/input_file.h"
#include "settings/backup_file.h"
#include "settings/settings_backup.h"
#include "settings/settings_restore.h"

namespace corvane {

StepProcedures DefaultStepProcedures() {
  StepProcedures steps;
  steps.backup = RunSettingsBackup;
  // The desktop program's files come from its open-file dialogs.
  steps.firmwareUpdate = [](StepContext& context, SettingsState&) {
    return RunFirmwareUpdate(
        context, FileFromDialog(context.host, FileKind::Firmware, kMaxFirmwareFileSize));
  };
  steps.restore = [](StepContext& context, SettingsState& state) {
    return RunSettingsRestore(
        context, state, FileFromDialog(context.host, FileKind::Settings, kMaxBackupFileReadSize));
  };
  return steps;
}

}  // namespace corvane
