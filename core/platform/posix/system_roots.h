#pragma once

// Where the system shows its devices: sysfs and the device files. CORVANE_SYSFS_ROOT and
// CORVANE_DEV_ROOT put a tree of one's own in their place, so that the programs can be run
// against emulated devices (corvane-sim --line) as if they were plugged in.
#include <filesystem>

namespace corvane {

struct SystemRoots {
  std::filesystem::path sysfs = "/sys";
  std::filesystem::path dev = "/dev";
};

// The roots the two values name; nullptr or empty text keeps the real one.
SystemRoots SystemRootsFrom(const char* sysfsRoot, const char* devRoot);

// The roots of this process, from its environment: the one place that reads it.
SystemRoots CurrentSystemRoots();

}  // namespace corvane
