// A line whose devices all restart at once after their update, and come back under whatever
// ttyACM names are free then: the settings each holds at the end tell whether the cycle
// followed every device by its place on the hub, so a fast run that mixed them up is reported
// as a failure, never as a figure.
#include "line_run.h"

#include <stdlib.h>

#include <algorithm>
#include <chrono>

#include "device/line_settings.h"
#include "device/sample_settings.h"
#include "integration/line_sim_process.h"
#include "support/file_contents.h"
#include "support/sim_process.h"

namespace corvane::bench {
namespace {

namespace fs = std::filesystem;

// A whole cycle of eight devices on a busy two-core machine takes minutes; this only ends a
// run that hangs.
constexpr int kCycleBudgetMs = 30 * 60 * 1000;

// The settings header (block 0) carries the update's mark afterwards; from the region table
// on, a device holds exactly what it started with once its own settings are back.
constexpr size_t kFirstComparedByte = 32;

std::string Location(unsigned port) {
  return "1-1." + std::to_string(port);
}

// corvane-cli, started from here, reads the line's tree in place of the machine's.
void PointCorvaneAtTheLine(const testing::LineSimProcess& line) {
  setenv("CORVANE_SYSFS_ROOT", line.sysfsRoot.c_str(), 1);
  setenv("CORVANE_DEV_ROOT", line.devRoot.c_str(), 1);
}

void PointCorvaneAtTheMachine() {
  unsetenv("CORVANE_SYSFS_ROOT");
  unsetenv("CORVANE_DEV_ROOT");
}

// Whether `name` is a backup named after `location`: the time, "_LOCATION", then ".nast" or
// the "_2" of a second backup in the same minute.
bool NamedAfter(const std::string& name, const std::string& location) {
  const std::string part = "_" + location;
  for (size_t at = name.find(part); at != std::string::npos; at = name.find(part, at + 1)) {
    const size_t next = at + part.size();
    if (next < name.size() && (name[next] == '.' || name[next] == '_')) return true;
  }
  return false;
}

}  // namespace

LineRun RunLineCycle(const LineSetup& setup, unsigned devices, const fs::path& work) {
  const fs::path dir = work / ("line" + std::to_string(devices));
  const fs::path backups = dir / "backups";
  const fs::path saved = dir / "settings.bin";
  fs::create_directories(backups);

  LineRun run;
  run.devices = devices;
  testing::LineSimProcess sim(
      setup.sim,
      {"--line", std::to_string(devices), "--root", (dir / "tree").string(), "--reply-delay-us",
       std::to_string(setup.replyDelayUs), "--replug-ms", std::to_string(setup.replugMs),
       "--new-firmware-resets-settings", "--save-settings", saved.string()});
  PointCorvaneAtTheLine(sim);
  const auto start = std::chrono::steady_clock::now();
  const testing::ProcessResult cli = testing::RunProcess(
      setup.cli, {"--quiet", "cycle", "--all", setup.firmware.string(), "--dir", backups.string()},
      kCycleBudgetMs);
  run.wallS = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  PointCorvaneAtTheMachine();
  run.cliStatus = cli.status;
  run.simStatus = sim.Stop();
  if (run.simStatus != 0) {
    run.problems.push_back("corvane-sim ended with status " + std::to_string(run.simStatus) +
                           ": not every device's settings were saved");
  }
  if (run.cliStatus != 0) {
    run.problems.push_back("corvane-cli ended with status " + std::to_string(run.cliStatus) + ": " +
                           cli.err.substr(0, 2000));
  }

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(backups)) {
    names.push_back(entry.path().filename().string());
  }
  const std::vector<uint8_t> sample = sim::SampleSettings();
  for (unsigned port = 1; port <= devices; ++port) {
    const std::string location = Location(port);
    const std::vector<uint8_t> before = sim::LineDeviceSettings(sample, port);
    const fs::path file = dir / ("settings." + location + ".bin");
    const std::vector<uint8_t> after =
        fs::exists(file) ? testing::FileBytes(file) : std::vector<uint8_t>{};
    if (after.size() == before.size() && std::equal(after.begin() + kFirstComparedByte, after.end(),
                                                    before.begin() + kFirstComparedByte)) {
      ++run.ownSettingsBack;
    } else {
      run.problems.push_back(location + ": does not hold its own settings afterwards");
    }
    if (std::any_of(names.begin(), names.end(),
                    [&](const std::string& name) { return NamedAfter(name, location); })) {
      ++run.namedBackups;
    } else {
      run.problems.push_back(location + ": no backup named after it");
    }
  }
  return run;
}

}  // namespace corvane::bench
