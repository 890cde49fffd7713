#pragma once

// The checks of `corvane-cli doctor`: is the device there, may this user open its port, does
// ModemManager leave it alone, and do the ini file's port mappings point at something. They
// only look: nothing is opened, let alone written.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace corvane {

class PortTable;

// One line of the report: what was found and, for a problem, what to do about it.
struct SystemFinding {
  bool problem = false;
  std::string text;
};

// What the checks look at. SystemCheckInputsOfThisProcess() gives the running system's; tests
// point the folders at a fake tree and give the groups and the access answer themselves.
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
  // Where the port mappings come from, as the report names it.
  std::string iniFile;
};

// False where the checks do not apply (Windows).
bool SystemChecksApply();

SystemCheckInputs SystemCheckInputsOfThisProcess();

// The report, in the order above. `table` holds the ini file's mappings.
std::vector<SystemFinding> CheckSystem(const SystemCheckInputs& inputs, const PortTable& table);

}  // namespace corvane
