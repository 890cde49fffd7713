#pragma once

// Following a device by its place on the USB bus while it restarts. A device that re-enumerates
// may come back under another port name (Linux hands out the lowest free ttyACM number, so two
// devices away at once can swap names); its location stays, so that is what is followed.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/port_watch.h"

namespace corvane {

class Clock;
class DeviceList;

// The port number the device list names for the device at `location` now, if it lists one
// there (an entry the system gives no port number counts as none).
std::optional<int32_t> PortAtLocation(DeviceList& devices, const std::string& location);

// The location of the device the list names on port `port`; empty when none is listed there
// or the system does not tell locations.
std::string LocationOfPort(DeviceList& devices, int32_t port);

// A PortWatch over the device at `location` rather than over one port: it counts as gone the
// moment the list no longer shows it on `departedPort` (it left, or is already back under
// another name), and as back once the list shows it at its location again on a port that
// `reachable` says can be opened. Another device turning up, at whatever port, is not it.
// Waiting sleeps on `clock`: the device list has nothing to wait on.
class LocationWatch final : public PortWatch {
 public:
  LocationWatch(DeviceList& devices, Clock& clock, std::string location, int32_t departedPort,
                std::function<bool(int32_t port)> reachable);
  bool Present() override;
  void WaitForChange(uint32_t ms) override;
  // The port the device is back on, once Present() has said so.
  std::optional<int32_t> ReturnedPort() const { return returned_; }

 private:
  DeviceList& devices_;
  Clock& clock_;
  std::string location_;
  int32_t departedPort_;
  std::function<bool(int32_t)> reachable_;
  bool left_ = false;
  std::optional<int32_t> returned_;
};

}  // namespace corvane
