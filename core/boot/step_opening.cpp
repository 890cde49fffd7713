#include "boot/step_opening.h"

#include <optional>
#include <utility>

#include "base/host.h"
#include "base/scope_exit.h"
#include "boot/device_connection.h"
#include "link/tsl_rs.h"

namespace corvane {

OpenedDevice::OpenedDevice(TSL_RS& link, std::unique_ptr<ProgressWindow> progress,
                           DeviceIdentity identity)
    : link_(link), progress_(std::move(progress)), identity_(identity) {}

OpenedDevice::~OpenedDevice() {
  progress_.reset();
  link_.SetActive(false);
}

StepOpening OpenStep(StepContext& context) {
  StepOpening opening;
  TSL_RS& link = context.link;
  if (!FindDevicePort(context)) {
    opening.result.portFailure = link.LastOpenFailure();
    return opening;
  }

  std::unique_ptr<ProgressWindow> progress;
  // Until the device object owns them, the window and the port are put away here.
  bool handedOver = false;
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
  handedOver = true;
  opening.result.device = *identity;
  opening.result.outcome = StepOutcome::Completed;
  return opening;
}

}  // namespace corvane
