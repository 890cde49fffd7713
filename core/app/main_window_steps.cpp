#include "app/main_window_logic.h"
#include "boot/firmware_update.h"

namespace corvane {

StepProcedures DefaultStepProcedures() {
  StepProcedures steps;
  steps.firmwareUpdate = RunFirmwareUpdate;
  return steps;
}

}  // namespace corvane
