#pragma once

#include <optional>
#include <string>
#include <vector>

#include "device/sim_device.h"

namespace corvane::sim {

// Writes "corvane-sim: TEXT" as a line on stderr, whole, so that lines of the line's device
// threads do not mix.
void Say(const std::string& text);

// What the command line asks for: the device, and the files around it.
struct SimOptions {
  SimConfig config;
  // With --line: the devices behind the hub, the one at port K at index K - 1, and the folder
  // their sysfs and /dev tree goes into. Empty: one device on a pseudo-terminal (`config`).
  std::vector<SimConfig> line;
  // With --usb-gadget: the devices of `line` (one without --line) are USB gadgets on this
  // machine's own USB stack rather than terminals in a tree.
  bool usbGadget = false;
  std::string root;
  std::string settingsFile;
  std::string saveSettings;
  std::string saveFlash;
  std::string link;
  std::string trace;
};

// Parses the arguments. On --help prints the usage and sets `exitStatus` 0; on a mistake
// prints what is wrong to standard error and sets it to 2. Reads the --settings file.
std::optional<SimOptions> ParseCommandLine(int argc, char** argv, int& exitStatus);

}  // namespace corvane::sim
