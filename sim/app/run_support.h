#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <cstdio>
#include <memory>

#include "device/sim_device.h"

namespace corvane::sim {

// Waits for a byte on `stopFd` or the end of standard input.
void WaitForTheEnd(int stopFd);

// Writes `bytes` to `file` whole and atomically; an empty name asks for nothing. Says what
// went wrong on standard error and returns false.
bool SaveIfAsked(const std::string& file, const std::vector<uint8_t>& bytes);

// Writes the device's settings and flash where the options ask, false when one failed.
bool SaveDevice(SimDevice& device, const std::string& settingsFile, const std::string& flashFile);

// Sends the device's trace, a line per frame, refusal and fault, to `file`; false (said on
// standard error) when it cannot be made. The file is closed when `holder` goes.
bool TraceInto(SimDevice& device, const std::string& file,
               std::unique_ptr<FILE, int (*)(FILE*)>& holder);

}  // namespace corvane::sim
