/*
 * Settles which attached device a single-device command works on and builds the messages for when
 * none can be picked. ChooseDevice turns the attached devices and the requested location into one
 * location, and OnlyAtLocation narrows a device list to a location for the search.
 * RefuseUnnumberedDevice handles devices listed without a port number. A refusal is thrown as
 * UsageError with the text to show, and the functions keep no state between calls.
 */
#include "cli/device_choice.h"

#include <algorithm>
#include <utility>

#include "base/format.h"
#include "base/texts.h"
#include "cli/cli_session.h"
#include "cli/printable_text.h"
#include "platform/translation.h"

namespace corvane::cli {
namespace {

class LocationFilter final : public DeviceList {
 public:
  LocationFilter(std::unique_ptr<DeviceList> devices, std::string location)
      : devices_(std::move(devices)), location_(std::move(location)) {}

  std::vector<DeviceEntry> Entries() override {
    // Asked afresh on each call, so a device plugged in later at the location still appears.
    std::vector<DeviceEntry> entries = devices_->Entries();
    // The match is exact. An empty location_ is no wildcard: it keeps only the entries whose own
    // location is empty.
    std::erase_if(entries,
                  [this](const DeviceEntry& entry) { return entry.location != location_; });
    return entries;
  }

 private:
  std::unique_ptr<DeviceList> devices_;
  std::string location_;
};

}  // namespace

std::string AttachedDevicesText(const std::vector<ListedDevice>& devices) {
  if (devices.empty()) return std::string(Tr(text::kCliNoDeviceAttached.data()));
  // Starts at 1, the width of the "?" shown for an empty location, so that two spaces still follow
  // it when no device has a location.
  size_t width = 1;
  for (const ListedDevice& device : devices) width = std::max(width, device.location.size());
  std::string list;
  for (const ListedDevice& device : devices) {
    const std::string location = device.location.empty() ? "?" : PrintableText(device.location);
    if (!list.empty()) list += '\n';
    list += "  " + location + std::string(width - location.size() + 2, ' ') + "COM" +
            std::to_string(device.port);
  }
  return list;
}

std::string ChooseDevice(const std::vector<ListedDevice>& devices, const std::string& wanted,
                         bool mayWait) {
  if (!wanted.empty()) {
    const bool attached = std::any_of(devices.begin(), devices.end(),
                                      [&](const ListedDevice& d) { return d.location == wanted; });
    // With mayWait the location is returned even though nothing is attached there yet.
    if (attached || mayWait) return wanted;
    throw UsageError(FormatText(Tr(text::kCliNoSuchLocationFormat.data()), wanted) + '\n' +
                     AttachedDevicesText(devices));
  }
  if (devices.size() > 1) {
    throw UsageError(std::string(Tr(text::kCliSeveralDevices.data())) + '\n' +
                     AttachedDevicesText(devices));
  }
  return devices.empty() ? std::string() : devices.front().location;
}

std::string UnnumberedDeviceText(const UnnumberedDevice& device) {
  return FormatValues(
      Tr("device %1 \"%2\" at %3: the system gives it no COM port number, so it cannot be "
         "used. On Linux, make sure that one port number names its tty: COM1..COM16 are "
         "ttyACM0..15 unless the [Ports] section of the ini file maps a number elsewhere, and no "
         "two of its entries may name one number. On Windows, plug it in again and check that "
         "Device Manager shows it with a port (COMn)."),
      {PrintableText(device.instance), PrintableText(device.name),
       device.location.empty() ? std::string("?") : PrintableText(device.location)});
}

void RefuseUnnumberedDevice(const std::vector<UnnumberedDevice>& unnumbered,
                            const std::vector<ListedDevice>& attached, const std::string& wanted) {
  std::string reasons;
  for (const UnnumberedDevice& device : unnumbered) {
    if (!wanted.empty()) {
      const bool numberedThere =
          std::any_of(attached.begin(), attached.end(),
                      [&](const ListedDevice& listed) { return listed.location == wanted; });
      if (numberedThere || device.location != wanted) continue;
    } else if (!attached.empty()) {
      // `attached` does not change during the loop, so this leaves on the first pass, before any
      // reason is collected.
      return;
    }
    if (!reasons.empty()) reasons += '\n';
    reasons += UnnumberedDeviceText(device);
  }
  // Thrown after the loop so that one message covers each device that matched, a line break
  // between them.
  if (!reasons.empty()) throw UsageError(reasons);
}

// The first match wins. An empty result can also mean that the device was found but has no known
// location.
std::string LocationOnPort(const std::vector<ListedDevice>& devices, int number) {
  for (const ListedDevice& device : devices) {
    if (device.port == number) return device.location;
  }
  return {};
}

std::unique_ptr<DeviceList> OnlyAtLocation(std::unique_ptr<DeviceList> devices,
                                           std::string location) {
  return std::make_unique<LocationFilter>(std::move(devices), std::move(location));
}

}  // namespace corvane::cli
