#pragma once

// Which device a single-device command works on. A device is named by where it is plugged in
// (--device LOCATION), which stays the same across restarts and replugging into the same
// socket; with several attached and none named, a command touches none of them rather than
// whichever the system happens to list first.
#include <memory>
#include <string>
#include <vector>

#include "boot/device_connection.h"
#include "platform/device_list.h"

namespace corvane::cli {

// The devices attached, a line each ("  LOCATION  COMn", "?" for a location the system does
// not say), for the messages that ask the person to choose.
std::string AttachedDevicesText(const std::vector<ListedDevice>& devices);

// The location of the device the run works on, given what is attached and --device (`wanted`,
// empty when not given):
// - `wanted` given: it, when a device is attached there, or when `mayWait` (the command waits
//   for its device to appear); otherwise UsageError naming the devices attached;
// - not given: the one device's location (empty when it has none, or nothing is attached);
//   with several attached, UsageError naming them and how to choose.
std::string ChooseDevice(const std::vector<ListedDevice>& devices, const std::string& wanted,
                         bool mayWait);

// Why a device the system lists cannot be used: it has no port number; what to do about it.
std::string UnnumberedDeviceText(const UnnumberedDevice& device);

// UsageError when the device the run would work on is one without a port number: the one at
// `wanted` (--device) when no device with a port is there, or, with `wanted` empty, any such
// device when no device with a port is attached at all.
void RefuseUnnumberedDevice(const std::vector<UnnumberedDevice>& unnumbered,
                            const std::vector<ListedDevice>& attached, const std::string& wanted);

// The location of the device on port `number`, empty when no device attached names it.
std::string LocationOnPort(const std::vector<ListedDevice>& devices, int number);

// A device list that shows only the entries plugged in at `location`, so that the search can
// take no other device.
std::unique_ptr<DeviceList> OnlyAtLocation(std::unique_ptr<DeviceList> devices,
                                           std::string location);

}  // namespace corvane::cli
