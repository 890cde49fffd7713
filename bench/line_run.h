#pragma once

// One run of a production line: `corvane-cli cycle --all` against corvane-sim --line N, and
// what each device holds afterwards.
#include <filesystem>
#include <string>
#include <vector>

namespace corvane::bench {

struct LineSetup {
  std::string sim;
  std::string cli;
  std::filesystem::path firmware;  // an image for the emulator's default type and version
  unsigned replyDelayUs = 1000;
  unsigned replugMs = 300;
};

// Keeps every processor of the machine busy for as long as it lives, as other programs on a
// shared station would: one spinning child process per processor, each ending on its own
// after `limitS` at the latest (a benchmark that dies leaves nothing spinning for long).
class BusyMachine {
 public:
  explicit BusyMachine(unsigned processes, unsigned limitS = 1800);
  ~BusyMachine();
  BusyMachine(const BusyMachine&) = delete;
  BusyMachine& operator=(const BusyMachine&) = delete;

 private:
  std::vector<int> pids_;
};

struct LineRun {
  unsigned devices = 0;
  double wallS = 0;                   // from starting corvane-cli to its end
  int cliStatus = -1;                 // corvane-cli's exit status
  int simStatus = -1;                 // the emulator's, whose 0 says every settings file was saved
  unsigned ownSettingsBack = 0;       // devices that hold exactly their own settings again
  unsigned namedBackups = 0;          // devices with a backup named after their location
  double simCpuS = 0;                 // the emulator's processor time over the whole run
  std::vector<std::string> problems;  // one line per device that did not end as it should

  bool Succeeded() const {
    return cliStatus == 0 && simStatus == 0 && ownSettingsBack == devices &&
           namedBackups == devices;
  }
  // Nothing wrong was left behind: every device holds its own settings, whatever the cycle
  // said. A device that stopped and said so (on a machine too busy for it) is a figure that
  // is missed, not a wrong result.
  bool LeftEveryDeviceRight() const { return simStatus == 0 && ownSettingsBack == devices; }
};

// Starts the line in a folder of its own under `work`, runs the cycle on every device at once
// and stops the line. A line of more than 16 devices (the default port table's ttyACM0 to 15)
// is served by a copy of corvane-cli beside an ini file whose [Ports] name the rest. Throws
// std::runtime_error when the emulator cannot be started.
LineRun RunLineCycle(const LineSetup& setup, unsigned devices, const std::filesystem::path& work);

}  // namespace corvane::bench
