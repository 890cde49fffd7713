// `ports`: the serial ports a scan finds, and the devices that the search would look at.
#include <CLI/CLI.hpp>

#include <array>
#include <ostream>
#include <string>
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

namespace corvane::cli {
namespace {

class PortsCommand final : public Command {
 public:
  void Define(CLI::App& command) override {
    command.description(
        "List the serial ports COM1..COM32 that can be opened, one line \"COMn PATH\" each;\n"
        "then each device the search looks at, one line each:\n"
        "  device INSTANCE \"FRIENDLY NAME\" COMn\n"
        "with \"-\" for COMn when the name is not the device's.");
  }

  int Run(Session& session) override {
    std::ostream& out = session.Host().Out();
    PortSystem& ports = session.Ports();
    std::array<bool, PortTable::kLastPort + 1> available{};
    bool anyPort = false;
    JsonEvents* events = session.Events();
    for (int n = PortTable::kFirstPort; n <= PortTable::kLastPort; ++n) {
      available[static_cast<size_t>(n)] = ports.Probe(n);
      if (!available[static_cast<size_t>(n)]) continue;
      anyPort = true;
      out << ports.Describe(n) << '\n';
      if (events)
        events->Other("port",
                      {{"name", "COM" + std::to_string(n)}, {"description", ports.Describe(n)}});
    }
    const std::vector<DeviceEntry> devices = session.Devices().Entries();
    for (const DeviceEntry& entry : devices) {
      const std::string port = PortColumn(entry.friendlyName, available);
      out << "device " << entry.instance << " \"" << entry.friendlyName << "\" " << port << '\n';
      if (events)
        events->Other("device_listed",
                      {{"instance", entry.instance}, {"name", entry.friendlyName}, {"port", port}});
    }
    out << std::flush;
    // An empty answer says nothing; say so, and where to look.
    if (!anyPort) session.Host().Err() << cli_text::kNoPortsFound << '\n';
    if (devices.empty()) session.Host().Err() << cli_text::kNoDeviceListed << '\n';
    session.Host().Err() << std::flush;
    return kExitDone;
  }

 private:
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
