// `ports`: the serial ports a scan finds, and the devices that the search would look at.
#include <CLI/CLI.hpp>

#include <array>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "boot/device_connection.h"
#include "cli/cli_session.h"
#include "cli/command.h"
#include "cli/cycle_texts.h"
#include "cli/exit_status.h"
#include "cli/json_events.h"
#include "platform/device_list.h"
#include "platform/port_table.h"
#include "platform/serial_port.h"
#include "platform/translation.h"

namespace corvane::cli {
namespace {

class PortsCommand final : public Command {
 public:
  void Define(CLI::App& command) override {
    command.description(
        Tr("List the serial ports COM1..COM32 that can be opened, one line \"COMn PATH\" each;\n"
           "then each device the search looks at, one line each:\n"
           "  device INSTANCE \"FRIENDLY NAME\" COMn location LOCATION serial SERIAL\n"
           "with \"-\" for COMn when the name is not the device's; LOCATION is where it is\n"
           "plugged in (what --device takes), SERIAL its USB serial number (each left out when\n"
           "the system does not say)."));
  }

  int Run(Session& session) override {
    std::ostream& out = session.Host().Out();
    PortSystem& ports = session.Ports();
    JsonEvents* events = session.Events();
    const std::vector<DeviceEntry> devices = session.Devices().Entries();
    std::array<bool, PortTable::kLastPort + 1> available{};
    bool anyPort = false;
    for (int n = PortTable::kFirstPort; n <= PortTable::kLastPort; ++n) {
      available[static_cast<size_t>(n)] = ports.Probe(n);
      if (!available[static_cast<size_t>(n)]) continue;
      anyPort = true;
      out << ports.Describe(n) << '\n';
      if (events) {
        Fields fields = {{"name", "COM" + std::to_string(n)}, {"description", ports.Describe(n)}};
        // A reader that keeps ports by name learns which device sits on each.
        if (const DeviceEntry* device = DeviceOnPort(devices, n)) AddPlace(fields, *device);
        events->Other("port", fields);
      }
    }
    for (const DeviceEntry& entry : devices) {
      const std::string port = PortColumn(entry.friendlyName, available);
      out << "device " << entry.instance << " \"" << entry.friendlyName << "\" " << port;
      if (!entry.location.empty()) out << " location " << entry.location;
      if (!entry.serial.empty()) out << " serial " << entry.serial;
      out << '\n';
      if (events) {
        Fields fields = {
            {"instance", entry.instance}, {"name", entry.friendlyName}, {"port", port}};
        AddPlace(fields, entry);
        events->Other("device_listed", fields);
      }
    }
    out << std::flush;
    // An empty answer says nothing; say so, and where to look.
    if (!anyPort) session.Host().Err() << cli_text::kNoPortsFound << '\n';
    if (devices.empty()) session.Host().Err() << cli_text::kNoDeviceListed << '\n';
    session.Host().Err() << std::flush;
    return kExitDone;
  }

 private:
  using Fields = std::vector<std::pair<std::string_view, std::string>>;

  // "location" and "serial", each when the system says.
  static void AddPlace(Fields& fields, const DeviceEntry& device) {
    if (!device.location.empty()) fields.emplace_back("location", device.location);
    if (!device.serial.empty()) fields.emplace_back("serial", device.serial);
  }

  // The device whose name names port `number`, as the search would take it.
  static const DeviceEntry* DeviceOnPort(const std::vector<DeviceEntry>& devices, int number) {
    for (const DeviceEntry& device : devices) {
      try {
        if (PortFromFriendlyName(device.friendlyName) == number) return &device;
      } catch (const Error&) {
      }
    }
    return nullptr;
  }

  // The port the search takes from this name, as the search would see it.
  static std::string PortColumn(const std::string& friendlyName,
                                const std::array<bool, PortTable::kLastPort + 1>& available) {
    std::optional<int32_t> number;
    try {
      number = PortFromFriendlyName(friendlyName);
    } catch (const Error&) {
      return "(no port number after \"COM\")";
    }
    if (!number) return "-";
    std::string column = "COM" + std::to_string(*number);
    const bool found = *number >= PortTable::kFirstPort && *number <= PortTable::kLastPort &&
                       available[static_cast<size_t>(*number)];
    if (!found) column += " (not available)";
    return column;
  }
};

}  // namespace

std::unique_ptr<Command> MakePortsCommand() {
  return std::make_unique<PortsCommand>();
}

}  // namespace corvane::cli
