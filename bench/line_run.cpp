// A line whose devices all restart at once after their update, and come back under whatever
// ttyACM names are free then: the settings each holds at the end tell whether the cycle
// followed every device by its place on the hub, so a fast run that mixed them up is reported
// as a failure, never as a figure.
#include "line_run.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>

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

// The processor time (user and system) the process has used so far; 0 when unknown.
double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The name in parentheses may hold spaces: the fields are counted after it.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long utime = 0, stime = 0;
  for (int n = 3; fields >> field; ++n) {
    if (n == 14) utime = std::stoul(field);
    if (n == 15) {
      stime = std::stoul(field);
      break;
    }
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

constexpr unsigned kDefaultTableTtys = 16;

// A copy of corvane-cli in `folder` with [Ports] for ttyACM16 and on in its ini file.
std::string StationCli(const std::string& cli, const fs::path& folder, const std::string& devRoot,
                       unsigned devices) {
  fs::create_directories(folder);
  const fs::path program = folder / "corvane-cli";
  fs::copy_file(cli, program, fs::copy_options::overwrite_existing);
  std::ofstream ini(folder / "corvane-cli.ini", std::ios::binary);
  ini << "[Ports]\r\n";
  for (unsigned n = kDefaultTableTtys + 1; n <= devices; ++n) {
    ini << "COM" << n << "=" << devRoot << "/ttyACM" << n - 1 << "\r\n";
  }
  return program.string();
}

}  // namespace

BusyMachine::BusyMachine(unsigned processes, unsigned limitS) {
  for (unsigned i = 0; i < processes; ++i) {
    const pid_t pid = fork();
    if (pid == 0) {
      timespec start{}, now{};
      clock_gettime(CLOCK_MONOTONIC, &start);
      volatile unsigned long spin = 0;
      for (;;) {
        for (int k = 0; k < 1000000; ++k) spin = spin + 1;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec - start.tv_sec >= static_cast<time_t>(limitS)) _exit(0);
      }
    }
    if (pid > 0) pids_.push_back(pid);
  }
}

BusyMachine::~BusyMachine() {
  for (const int pid : pids_) kill(pid, SIGKILL);
  for (const int pid : pids_) waitpid(pid, nullptr, 0);
}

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
  const std::string cliPath = devices > kDefaultTableTtys
                                  ? StationCli(setup.cli, dir / "station", sim.devRoot, devices)
                                  : setup.cli;
  PointCorvaneAtTheLine(sim);
  const double simCpuBefore = CpuSeconds(sim.Pid());
  const auto start = std::chrono::steady_clock::now();
  const testing::ProcessResult cli = testing::RunProcess(
      cliPath, {"--quiet", "cycle", "--all", setup.firmware.string(), "--dir", backups.string()},
      kCycleBudgetMs);
  run.wallS = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.simCpuS = CpuSeconds(sim.Pid()) - simCpuBefore;
  PointCorvaneAtTheMachine();
  run.cliStatus = cli.status;
  run.simStatus = sim.Stop();
  if (run.simStatus != 0) {
    run.problems.push_back("corvane-sim ended with status " + std::to_string(run.simStatus) +
                           ": not every device's settings were saved");
  }
  if (run.cliStatus != 0) {
    // The run's folder goes when the benchmark ends: what the program said and each device's
    // log are kept where they can still be read.
    const fs::path kept =
        fs::temp_directory_path() /
        ("corvane-line-failed-" + std::to_string(getpid()) + "-" + std::to_string(devices));
    fs::create_directories(kept);
    std::ofstream(kept / "stderr.txt") << cli.err;
    for (const auto& entry : fs::directory_iterator(backups)) {
      if (entry.path().extension() == ".log") {
        fs::copy_file(entry.path(), kept / entry.path().filename(),
                      fs::copy_options::overwrite_existing);
      }
    }
    run.problems.push_back("corvane-cli ended with status " + std::to_string(run.cliStatus) +
                           "; its output and the devices' logs are in " + kept.string());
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
