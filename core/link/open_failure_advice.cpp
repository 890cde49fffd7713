/*
 * Picks the message format by the kind of failure and puts the system's reason into it.
 */
#include "link/open_failure_advice.h"

#include "base/format.h"
#include "base/texts.h"

namespace corvane {

std::string OpenFailureAdvice(const OpenFailure& failure) {
  // An empty system text becomes "?", so the message never has a blank reason.
  const std::string reason = failure.systemText.empty() ? std::string("?") : failure.systemText;
  switch (failure.kind) {
    case OpenFailureKind::PermissionDenied:
      return FormatText(text::kPortPermissionDeniedFormat, reason);
    case OpenFailureKind::NoSuchDevice:
      return FormatText(text::kPortNoSuchDeviceFormat, reason);
    case OpenFailureKind::Busy:
      return FormatText(text::kPortBusyFormat, reason);
    case OpenFailureKind::NotASerialPort:
      return FormatText(text::kPortNotSerialFormat, reason);
    case OpenFailureKind::Other:
      // Leaves the switch for the general format below.
      break;
  }
  return FormatText(text::kPortOpenFailedFormat, reason);
}

}  // namespace corvane
