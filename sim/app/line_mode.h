#pragma once

#include "app/command_line.h"

namespace corvane::sim {

// Plays the devices of --line, each on a terminal of its own served by a thread of its own,
// in the sysfs and /dev tree of options.root, until a byte arrives on `stopFd` or standard
// input ends. Returns the program's exit status.
int RunLine(const SimOptions& options, int stopFd);

// "settings.bin" with the location of a device of the line put before its extension:
// "settings.1-1.2.bin"; "settings" gives "settings.1-1.2". Empty stays empty.
std::string LineFileName(const std::string& file, const std::string& location);

}  // namespace corvane::sim
