#pragma once

#include <string>

#include "platform/serial_port.h"

namespace corvane::cli {

// One line for the person at the terminal: why the port could not be opened, in the system's
// own words, and what to do about it.
std::string OpenFailureAdvice(const OpenFailure& failure);

}  // namespace corvane::cli
