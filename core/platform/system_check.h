#pragma once

// The checks of `corvane-cli doctor`: is the device there, may this user open its port, does
// another program hold it, do ModemManager and brltty leave it alone, does the udev rule apply
// to it, and do the ini file's port mappings point at it. They only look: nothing is opened,
// let alone written.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class PortTable;

// A problem keeps the device from working and says what to do; a note is worth knowing but
// stops nothing (the exit status ignores it); ok is a check that passed.
enum class FindingKind { Problem, Note, Ok };

// One line of the report, in the user's language.
struct SystemFinding {
  FindingKind kind = FindingKind::Ok;
  std::string text;
};

// The owner group and permission bits of a device file.
struct DeviceFileMode {
  std::string group;
  unsigned mode = 0;  // the permission bits, 0660
};

// What the checks look at. SystemCheckInputsOfThisProcess() gives the running system's; tests
// point the folders at a fake tree and give the groups and the answers of the system.
struct SystemCheckInputs {
  std::filesystem::path sysfsRoot = "/sys";
  std::filesystem::path devRoot = "/dev";  // where the ttys' device files are
  std::filesystem::path procRoot = "/proc";
  std::filesystem::path udevDataRoot = "/run/udev/data";
  std::vector<std::filesystem::path> udevRuleFolders;
  bool superUser = false;
  std::vector<std::string> groups;            // the groups this process has
  std::vector<std::string> configuredGroups;  // the user's groups in the user database
  // 0 when this user may read and write the device file `path`, otherwise the errno value.
  std::function<int(const std::string& path)> accessError;
  // udev's properties of the tty `name` ("ttyACM0"), one KEY=VALUE a line as `udevadm info
  // --query=property` prints them; nullopt when udev cannot say. Left empty, udev's database
  // under udevDataRoot is read instead.
  std::function<std::optional<std::string>(const std::string& name)> udevProperties;
  // The group and mode of the device file `path`; nullopt when it cannot be read.
  std::function<std::optional<DeviceFileMode>(const std::string& path)> deviceFileMode;
  // Where the port mappings come from, as the report names it.
  std::string iniFile;
};

// False where the checks do not apply (Windows).
bool SystemChecksApply();

SystemCheckInputs SystemCheckInputsOfThisProcess();

// The report: the device and its port, the programs that get in its way, the udev rule, the
// groups, then the ini file's mappings. `table` holds the ini file's mappings.
std::vector<SystemFinding> CheckSystem(const SystemCheckInputs& inputs, const PortTable& table);

}  // namespace corvane
