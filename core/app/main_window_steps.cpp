#include "app/main_window_logic.h"
#include "boot/firmware_update.h"
#include "settings/settings_backup.h"
#include "settings/settings_restore.h"

namespace corvane {

StepProcedures DefaultStepProcedures() {
  StepProcedures steps;
  steps.backup = RunSettingsBackup;
  steps.firmwareUpdate = [](StepContext& context, SettingsState&) {
    return RunFirmwareUpdate(context);
  };
  steps.restore = RunSettingsRestore;
  return steps;
}

}  // namespace corvane
