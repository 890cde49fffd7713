#pragma once

#include "boot/step_context.h"

namespace corvane {

// Step 2: loads a ".rom" image into the device's flash. Finds and connects to the device, asks
// the host for the file, checks its trailer against the device, erases and programs every whole
// page, marks the settings header for a reset, restarts the device and shows the closing
// message. Failures it expects are shown with ShowError (Failed); a file that cannot be read
// leaves as an exception. Once the connection has begun, every way out frees the image and the
// progress window and closes the port. The result carries the device's identity once it
// has answered.
StepResult RunFirmwareUpdate(StepContext& context);

}  // namespace corvane
