#pragma once

#include "boot/input_file.h"
#include "boot/step_context.h"

namespace corvane {

// Step 2: loads a ".rom" image into the device's flash. Finds and connects to the device, takes
// the file from `chooseFile` (called once, right after the device answered; no file ends the
// step as Cancelled), checks its trailer against the device, erases and programs every whole
// page, marks the settings header for a reset, restarts the device and shows the closing
// message. Failures it expects are shown with ShowError (Failed); a file that cannot be read
// leaves as an exception. Once the connection has begun, every way out frees the image and the
// progress window and closes the port. The result carries the device's identity once it
// has answered.
//
// With `planOnly` it connects and makes every check as above, then stops right before the first
// erase: the result is Completed with the update's plan and no message, and the device is
// neither erased, programmed, stored into nor restarted. A refused image's values are in the
// result's `refusal` either way.
struct UpdateOptions {
  bool planOnly = false;
};
StepResult RunFirmwareUpdate(StepContext& context, const InputFileSource& chooseFile,
                             const UpdateOptions& options = {});

}  // namespace corvane
