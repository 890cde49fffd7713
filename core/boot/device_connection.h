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
struct DeviceEntry;
class PortSystem;
class ProgressWindow;
struct StepContext;
class TSL_RS;

// Text that must occur in the device's friendly name.
inline constexpr std::string_view kDeviceNameMark = "Caldervonite";

// Serial speed of the bootloader, and the connection loop's pause between probes.
inline constexpr int32_t kBootloaderBaudRate = 115200;
inline constexpr uint32_t kConnectRetryPauseMs = 3000;

// Whether a friendly name is the device's: "Caldervonite" occurs in it (case-sensitive).
bool IsDeviceName(std::string_view friendlyName);

// With AutoSearch off: true at once, nothing touched. Otherwise scans the ports, walks the
// device list and opens (at 115200 baud) the first port of a "Caldervonite" entry that can be
// opened: one of COM1..COM32 that the scan found available, or a port above them that a probe
// of its own finds (Windows numbers USB serial devices up to COM256). Ports that cannot be
// opened are skipped without being opened, and so are entries the system gives no port.
// False after showing "Не вижу МК." when none is found; then no port is open and PortNumber
// is as it was. When the system refused a port that a device entry names, the message says why
// on a second line, and the link keeps the reason as its LastOpenFailure.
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
  std::string location;                 // empty when the system does not say
  std::string serial;                   // empty when the device has none
  bool listedOnlyWhilePresent = false;  // as DeviceEntry says
};

// A "Caldervonite" entry that the system gives no port number: seen, but no port to use.
struct UnnumberedDevice {
  std::string instance;  // the instance key's name (Windows) or the tty's name (Linux)
  std::string name;      // its friendly name
  std::string location;  // empty when the system does not say
};

// Every device the search may take, each port once and in the list's order: the "Caldervonite"
// entries whose port is one of COM1..COM256. Nothing is opened; whether a port can be is the
// caller's to find out.
std::vector<ListedDevice> ListedDevices(DeviceList& devices);
std::vector<ListedDevice> ListedDevices(const std::vector<DeviceEntry>& entries);
// The "Caldervonite" entries that have no port number, in the list's order.
std::vector<UnnumberedDevice> UnnumberedDevices(const std::vector<DeviceEntry>& entries);
// ListedDevices without the long gone ones: Windows keeps an instance key for every socket a
// device was ever plugged into, so an entry of a list that keeps such keys, whose port is not
// on the machine, is left out. An entry listed only while its device is plugged in stays
// whatever its port, and so does a port that exists but cannot be opened now (held by another
// program, no access): those are devices there, to be served or said why not.
std::vector<ListedDevice> AttachedDevices(DeviceList& devices, PortSystem& ports);
std::vector<ListedDevice> AttachedDevices(const std::vector<DeviceEntry>& entries,
                                          PortSystem& ports);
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
