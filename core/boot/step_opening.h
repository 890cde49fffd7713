#pragma once

// The one way a step begins: find the device's port, show the progress window, and wait for
// the bootloader to answer cmdConnect.
#include <memory>
#include <string>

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
  StepContext* context = nullptr;

  // The result of a step that ends now with `outcome`; the device holds what the step's
  // context says it would if the step ended here.
  StepResult Ended(StepOutcome outcome);
  // Shows `text` as the step's closing information and hands back its completed result.
  StepResult Completed(const std::string& text);
  // Shows `text` as the step's closing error and hands back its failed result.
  StepResult Failed(const std::string& text);
};

// FindDevicePort, then ConnectToDevice, then the check of the context's expected device (a
// refusal is shown; the step then ends Failed with AnotherDevice, the window freed and the port
// closed). Errors raised on the way (a malformed device name, a progress window that cannot
// be made) leave as exceptions with the window freed and, once the connection has begun, the
// port closed. Sets the context's failureSoFar to NothingWritten.
StepOpening OpenStep(StepContext& context);

// "тип 7, версия 0x0100", as the messages about a device name it.
std::string DeviceIdentityText(const DeviceIdentity& device);

}  // namespace corvane
