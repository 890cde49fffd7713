#pragma once

#include <string>
#include <vector>

namespace corvane::cli {

class DeviceCommand;
class JsonEvents;
struct Environment;
struct GlobalOptions;

// --all: finds every device as the search of the single-device commands does (the device
// list's "Caldervonite" entries), then runs `command` on all of them at once, one thread per
// device, each with a session (and so a port, link object and host) of its own. Each device's
// text goes to stderr line by line after "[COMn] ", and into its log in the command's log
// folder; at the end stdout gets the summary table (with --json, a device_summary event per
// device). Returns the combined exit status (device_summary.h); `message` gets the closing
// line. Throws UsageError for unusable input, before any port is touched.
// What --all does, told once in the help: `commands` are the commands that have it.
std::string EveryDeviceHelp(const std::vector<std::string>& commands);

int RunOnEveryDevice(Environment& environment, const GlobalOptions& options, DeviceCommand& command,
                     JsonEvents* events, std::string& message);

}  // namespace corvane::cli
