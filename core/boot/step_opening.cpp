/*
 * Opens a step's connection: finds the port, waits for the bootloader's answer, then compares it
 * with the device the context expects. A scope guard answers for the window and the port until an
 * OpenedDevice takes them over, so one of the two always puts them away. Ended, Completed and
 * Failed later turn the step's end into its result.
 */
#include "boot/step_opening.h"

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "base/format.h"
#include "base/host.h"
#include "base/scope_exit.h"
#include "boot/device_connection.h"
#include "link/tsl_rs.h"

namespace corvane {

OpenedDevice::OpenedDevice(TSL_RS& link, std::unique_ptr<ProgressWindow> progress,
                           DeviceIdentity identity)
    : link_(link), progress_(std::move(progress)), identity_(identity) {}

OpenedDevice::~OpenedDevice() {
  // Reset by hand because members are destroyed only after this body, which would close the port
  // first.
  progress_.reset();
  link_.SetActive(false);
}

std::string DeviceIdentityText(const DeviceIdentity& device) {
  // "0x0100" takes seven bytes with its terminator; snprintf would cut a longer text.
  char version[8];
  std::snprintf(version, sizeof version, "0x%04X", static_cast<unsigned>(device.version));
  return "тип " + std::to_string(device.type) + ", версия " + version;
}

StepResult StepOpening::Ended(StepOutcome outcome) {
  result.outcome = outcome;
  // Reads failureSoFar at this moment, so a caller must set the reason before ending the step.
  result.failure = outcome == StepOutcome::Completed ? FailureReason::None : context->failureSoFar;
  return result;
}

StepResult StepOpening::Completed(const std::string& text) {
  context->host.ShowInfo(text);
  result.message = text;
  return Ended(StepOutcome::Completed);
}

StepResult StepOpening::Failed(const std::string& text) {
  context->host.ShowError(text);
  result.message = text;
  return Ended(StepOutcome::Failed);
}

StepOpening OpenStep(StepContext& context) {
  StepOpening opening;
  opening.context = &context;
  context.failureSoFar = FailureReason::NothingWritten;
  TSL_RS& link = context.link;
  if (!FindDevicePort(context)) {
    opening.result.portFailure = link.LastOpenFailure();
    opening.result.message = DeviceNotFoundText(link);
    return opening;
  }

  std::unique_ptr<ProgressWindow> progress;
  // Until the device object owns them, the window and the port are put away here.
  bool handedOver = false;
  // Declared after the locals it captures by reference, so it runs while they still exist, on a
  // return or an exception.
  const ScopeExit cleanup([&] {
    if (handedOver) return;
    progress.reset();
    link.SetActive(false);
  });
  const std::optional<DeviceIdentity> identity = ConnectToDevice(context, progress);
  if (!identity) {
    // Taken before the clean-up closes the port: a port that could not be reopened is
    // most likely why the device never answered.
    opening.result.portFailure = link.LastOpenFailure();
    opening.result.outcome = StepOutcome::Cancelled;
    return opening;
  }
  opening.device = std::make_unique<OpenedDevice>(link, std::move(progress), *identity);
  // Set only once the device object exists: if creating it throws, the guard still closes the
  // port.
  handedOver = true;
  opening.result.device = *identity;
  if (context.expectedDevice && context.expectedDevice->identity != *identity) {
    // Shown while the progress window is still up; the clean-up follows.
    context.failureSoFar = FailureReason::AnotherDevice;
    const std::string answered = DeviceIdentityText(*identity);
    const std::string expected = DeviceIdentityText(context.expectedDevice->identity);
    opening.Failed(
        FormatText(FormatText(context.expectedDevice->refusalFormat, answered), expected));
    // The guard is already disarmed, so this reset is what frees the window and closes the port.
    opening.device.reset();
    return opening;
  }
  opening.result.outcome = StepOutcome::Completed;
  return opening;
}

}  // namespace corvane
