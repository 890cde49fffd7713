#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace corvane {

// Watches whether one serial port is on the machine, for the moments a USB device leaves the
// bus as it restarts and comes back. Cheap enough to be asked every few milliseconds.
class PortWatch {
 public:
  virtual ~PortWatch() = default;
  // Whether the port is there and may be opened now.
  virtual bool Present() = 0;
  // Returns when the system reports a change that may concern the port, or after `ms`
  // milliseconds, whichever comes first. A spurious early return is allowed.
  virtual void WaitForChange(uint32_t ms) = 0;
};

// The system's watch over `path`, the port's path as the port table gives it (a device file
// on POSIX systems, \\?\COMn on Windows).
std::unique_ptr<PortWatch> CreatePortWatch(const std::string& path);

}  // namespace corvane
