#pragma once

// The one way a step begins: find the device's port, show the progress window, and wait for
// the bootloader to answer cmdConnect.
#include <memory>

#include "boot/bootloader_commands.h"
#include "boot/step_context.h"

namespace corvane {

class ProgressWindow;

// The device connection a step works on, from the bootloader's first answer to the step's
// end. It owns the progress window and the open port: destroying it frees the window first,
// then closes the port. Messages that end a step are shown while it still exists.
class OpenedDevice {
 public:
  OpenedDevice(TSL_RS& link, std::unique_ptr<ProgressWindow> progress, DeviceIdentity identity);
  ~OpenedDevice();
  OpenedDevice(const OpenedDevice&) = delete;
  OpenedDevice& operator=(const OpenedDevice&) = delete;

  ProgressWindow& Progress() { return *progress_; }
  // Type and version, read from cmdConnect's reply the moment it arrived.
  const DeviceIdentity& Identity() const { return identity_; }

 private:
  TSL_RS& link_;
  std::unique_ptr<ProgressWindow> progress_;
  DeviceIdentity identity_;
};

// How the opening ended. `device` is set when the bootloader answered; otherwise
// `result.outcome` is Failed (no device found, "Не вижу МК." shown) or Cancelled (the person
// cancelled the wait; the window is already freed and the port closed), and
// `result.portFailure` says why the system refused the port, where it did.
struct StepOpening {
  // What the step hands back: the device's identity once it answered is already in it.
  StepResult result;
  std::unique_ptr<OpenedDevice> device;

  // The result of a step that ends now with `outcome`.
  StepResult Ended(StepOutcome outcome) {
    result.outcome = outcome;
    return result;
  }
};

// FindDevicePort, then ConnectToDevice. Errors raised on the way (a malformed device name, a
// progress window that cannot be made) leave as exceptions with the window freed and, once the
// connection has begun, the port closed.
StepOpening OpenStep(StepContext& context);

}  // namespace corvane
