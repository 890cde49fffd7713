#include "platform/system_check.h"

namespace corvane {

// Device rights, udev and ModemManager are Linux matters; Windows lists the port in the
// Device Manager.
bool SystemChecksApply() {
  return false;
}

SystemCheckInputs SystemCheckInputsOfThisProcess() {
  return {};
}

std::vector<SystemFinding> CheckSystem(const SystemCheckInputs&, const PortTable&) {
  return {};
}

}  // namespace corvane
