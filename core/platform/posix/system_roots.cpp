#include "platform/posix/system_roots.h"

#include <cstdlib>

namespace corvane {

SystemRoots SystemRootsFrom(const char* sysfsRoot, const char* devRoot) {
  SystemRoots roots;
  if (sysfsRoot && *sysfsRoot) roots.sysfs = sysfsRoot;
  if (devRoot && *devRoot) roots.dev = devRoot;
  return roots;
}

SystemRoots CurrentSystemRoots() {
  // Read afresh each time: cheap next to the file system work that follows, and nothing in the
  // program changes its own environment.
  return SystemRootsFrom(std::getenv("CORVANE_SYSFS_ROOT"), std::getenv("CORVANE_DEV_ROOT"));
}

}  // namespace corvane
