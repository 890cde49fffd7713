#pragma once

#include <string>

#include "platform/serial_port.h"

namespace corvane {

// One line for the person at the screen: why the port could not be opened, in the system's
// own words, and what to do about it. The front ends show it under the message that reports
// the port or the device as unusable.
std::string OpenFailureAdvice(const OpenFailure& failure);

}  // namespace corvane
