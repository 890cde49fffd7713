#pragma once

// Where a device is plugged in, from the names the system gives it: a place on the USB bus
// stays the same when the device restarts or is replugged into the same socket, while its port
// name may change. Pure functions over the system's text, so that every platform's rules are
// tested everywhere.
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// A Linux USB device directory's name ("1-1.4.2": bus 1, then the hub ports down to the
// device) as a location; empty for anything else (an interface "1-1.4:1.0", a root hub "usb1",
// a path), so that a location is never a path or a stray file name.
std::string UsbLocationFromSysfsName(std::string_view name);

// What Windows says of a device instance under Enum\USB\Vid_04d8&Pid_000a.
struct WindowsInstancePlace {
  std::string location;  // LocationInformation ("Port_#0002.Hub_#0004"), else the key's name
  std::string serial;    // the key's name when Windows named the instance after its serial
};

// `keyName`: the instance key's name ("6&1a2b3c4d&0&2", or the serial number of a device that
// has one); `locationInformation`: that key's LocationInformation value, empty when missing.
// Control characters and surrounding blanks never reach the result.
WindowsInstancePlace WindowsInstancePlaceOf(std::string_view keyName,
                                            std::string_view locationInformation);

// The COM number of a Windows device instance: its "Device Parameters" value PortName
// ("COM45"), else the "(COMn)" that ends its friendly name ("Caldervonite Bootloader (COM123)"
// is COM123). Every digit counts, and a number outside COM1..COM256 names no port; nullopt
// when neither value names one.
std::optional<int> WindowsPortNumberOf(std::string_view portName, std::string_view friendlyName);

}  // namespace corvane
