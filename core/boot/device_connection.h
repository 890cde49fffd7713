#pragma once

// The common opening of the three steps: find the device's port, then wait for its bootloader.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boot/bootloader_commands.h"

namespace corvane {

class DeviceList;
class PortSystem;
class ProgressWindow;
struct StepContext;
class TSL_RS;

// Text that must occur in the device's friendly name, and the text that introduces its port.
inline constexpr std::string_view kDeviceNameMark = "Caldervonite";
inline constexpr std::string_view kPortNameMark = "COM";

// Serial speed of the bootloader, and the connection loop's pause between probes.
inline constexpr int32_t kBootloaderBaudRate = 115200;
inline constexpr uint32_t kConnectRetryPauseMs = 3000;

// The COM number a friendly name names: all the digits after the first "COM" ("COM123" gives
// 123, a port no search accepts). nullopt when "Caldervonite" or "COM" does not occur
// (case-sensitive). Throws Error when "COM" is not followed by a digit.
std::optional<int32_t> PortFromFriendlyName(std::string_view friendlyName);

// With AutoSearch off: true at once, nothing touched. Otherwise scans the ports, walks the
// device list and opens (at 115200 baud) the first port a "Caldervonite" entry names that the
// scan found available; ports the scan did not find are skipped without being opened. False
// after showing "Не вижу МК." when none is found; then no port is open and PortNumber is as it
// was. When the system refused a port that a device entry names, the message says why on a
// second line, and the link keeps the reason as its LastOpenFailure. Throws Error for a name whose
// "COM" is not followed by a digit (nothing is left open).
bool FindDevicePort(StepContext& context);
// The message FindDevicePort shows: "Не вижу МК.", and why the system refused the device's
// port on a second line when it did.
std::string DeviceNotFoundText(const TSL_RS& link);
// FindDevicePort without the message: false, with the reason a port was refused kept as the
// link's LastOpenFailure, for a caller that looks again.
bool OpenDevicePort(StepContext& context);

// A device the search may take: its port and where it is plugged in.
struct ListedDevice {
  int32_t port = 0;
  std::string location;  // empty when the system does not say
  std::string serial;    // empty when the device has none
};

// Every device the search may take, each port once and in the list's order: the "Caldervonite"
// entries that name one of COM1..COM32. Nothing is opened; whether a port can be is the
// caller's to find out. Throws Error as PortFromFriendlyName does.
std::vector<ListedDevice> ListedDevices(DeviceList& devices);
// ListedDevices without those whose port is not on the machine: Windows keeps an instance key
// for every socket a device was ever plugged into, so the list names devices long gone. A port
// that exists but cannot be opened now (held by another program, no access) still counts.
std::vector<ListedDevice> AttachedDevices(DeviceList& devices, PortSystem& ports);
// The ports of ListedDevices.
std::vector<int32_t> ListedDevicePorts(DeviceList& devices);
// "COM3, COM5": the ports of several devices found, for the message that asks which one.
std::string DevicePortsText(const std::vector<ListedDevice>& devices);

// Opens PortNumber at 115200 baud, creates the progress window in `progress` (Cancel shown,
// "Не могу подключиться к МК...", gauge hidden) and repeats cmdConnect (ReplyTimeout 100) until
// the bootloader answers (the type and version it answered, read from that reply at once) or
// Cancelled is seen after a failed probe (nullopt). Between probes the port is reopened and
// the loop pauses 3000 ms. In both cases the window exists and the port is open: the caller
// frees and closes them (OpenStep does).
std::optional<DeviceIdentity> ConnectToDevice(StepContext& context,
                                              std::unique_ptr<ProgressWindow>& progress);

}  // namespace corvane
