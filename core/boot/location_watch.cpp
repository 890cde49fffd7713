#include "boot/location_watch.h"

#include "boot/device_connection.h"
#include "platform/clock.h"
#include "platform/device_list.h"

namespace corvane {
namespace {

// The port the search would take for this entry: the one the system found for it.
std::optional<int32_t> PortOf(const DeviceEntry& entry) {
  if (!IsDeviceName(entry.friendlyName)) return std::nullopt;
  return entry.port;
}

}  // namespace

std::optional<int32_t> PortAtLocation(DeviceList& devices, const std::string& location) {
  if (location.empty()) return std::nullopt;
  for (const DeviceEntry& entry : devices.Entries()) {
    if (entry.location == location) return PortOf(entry);
  }
  return std::nullopt;
}

std::string LocationOfPort(DeviceList& devices, int32_t port) {
  for (const DeviceEntry& entry : devices.Entries()) {
    if (PortOf(entry) == port) return entry.location;
  }
  return {};
}

LocationWatch::LocationWatch(DeviceList& devices, Clock& clock, std::string location,
                             int32_t departedPort, std::function<bool(int32_t port)> reachable)
    : devices_(devices),
      clock_(clock),
      location_(std::move(location)),
      departedPort_(departedPort),
      reachable_(std::move(reachable)) {}

bool LocationWatch::Present() {
  const std::optional<int32_t> port = PortAtLocation(devices_, location_);
  if (!left_) {
    if (port == departedPort_) return true;
    // Gone, or back already under another name between two looks: either way it has left.
    left_ = true;
    return false;
  }
  if (!port || (reachable_ && !reachable_(*port))) return false;
  returned_ = port;
  return true;
}

void LocationWatch::WaitForChange(uint32_t ms) {
  clock_.SleepMs(ms);
}

}  // namespace corvane
