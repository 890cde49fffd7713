// `ports`: the serial ports a scan finds, and the devices that the search would look at.
#include <CLI/CLI.hpp>

#include <map>
#include <ostream>
#include <set>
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
#include "cli/printable_text.h"
#include "link/open_failure_advice.h"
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
        Tr("List the serial ports COM1..COM32 that can be opened, and any port above them a\n"
           "device is on (Windows numbers ports up to COM256), one line \"COMn PATH\" each;\n"
           "then each device the search looks at, one line each:\n"
           "  device INSTANCE \"FRIENDLY NAME\" COMn location LOCATION serial SERIAL\n"
           "with \"-\" for COMn when the name is not the device's, and the reason after COMn\n"
           "when its port cannot be used; LOCATION is where it is plugged in (what --device\n"
           "takes), SERIAL its USB serial number (each left out when the system does not say)."));
  }

  int Run(Session& session) override {
    std::ostream& out = session.Host().Out();
    PortSystem& ports = session.Ports();
    JsonEvents* events = session.Events();
    const std::vector<DeviceEntry> devices = session.Devices().Entries();
    // The table, then the ports above it that a device is on, each probed once.
    std::set<int> numbers;
    for (int n = PortTable::kFirstPort; n <= PortTable::kLastPort; ++n) numbers.insert(n);
    for (const DeviceEntry& entry : devices) {
      if (entry.port && PortTable::IsPortNumber(*entry.port)) numbers.insert(*entry.port);
    }
    std::map<int, bool> available;
    bool anyPort = false;
    for (const int n : numbers) {
      available[n] = ports.Probe(n);
      if (!available[n]) continue;
      anyPort = true;
      out << PrintableText(ports.Describe(n)) << '\n';
      if (events) {
        Fields fields = {{"name", "COM" + std::to_string(n)}, {"description", ports.Describe(n)}};
        // A reader that keeps ports by name learns which device sits on each.
        if (const DeviceEntry* device = DeviceOnPort(devices, n)) AddPlace(fields, *device);
        events->Other("port", fields);
      }
    }
    for (const DeviceEntry& entry : devices) {
      const std::string port = PortColumn(entry, ports, available);
      out << "device " << PrintableText(entry.instance) << " \""
          << PrintableText(entry.friendlyName) << "\" " << PrintableText(port);
      if (!entry.location.empty()) out << " location " << PrintableText(entry.location);
      if (!entry.serial.empty()) out << " serial " << PrintableText(entry.serial);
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

  // The device on port `number`, as the search would take it.
  static const DeviceEntry* DeviceOnPort(const std::vector<DeviceEntry>& devices, int number) {
    for (const DeviceEntry& device : devices) {
      if (IsDeviceName(device.friendlyName) && device.port == number) return &device;
    }
    return nullptr;
  }

  // The port the search takes for this entry, and why it cannot be used when it cannot.
  static std::string PortColumn(const DeviceEntry& entry, PortSystem& ports,
                                const std::map<int, bool>& available) {
    if (!IsDeviceName(entry.friendlyName)) return "-";
    if (!entry.port || !PortTable::IsPortNumber(*entry.port)) {
      return "(no port number: the system gives this device none)";
    }
    const int number = *entry.port;
    std::string column = "COM" + std::to_string(number);
    if (const auto found = available.find(number); found != available.end() && found->second) {
      return column;
    }
    // Which port, why, and what to do, as the system said; in every language alike, as scripts
    // read these lines.
    const std::optional<OpenFailure> failure = ports.LastFailure(number);
    if (!failure) return column + " (not available: it cannot be opened)";
    return column + " (not available: " + OpenFailureAdvice(*failure) + ")";
  }
};

}  // namespace

std::unique_ptr<Command> MakePortsCommand() {
  return std::make_unique<PortsCommand>();
}

}  // namespace corvane::cli
