// corvane-cli as a process against corvane-sim --line: the device list, the port watch and
// the cycle read the emulator's sysfs and /dev tree, so devices are told apart by where they
// are plugged in, exactly as on a station with several devices behind one hub. Every device
// holds settings of its own ('L' and its hub port in each region), so settings that reach the
// wrong device show.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli_test_support.h"
#include "cycle_settings.h"
#include "device/line_settings.h"
#include "device/sample_settings.h"
#include "integration/line_sim_process.h"
#include "support/scoped_environment.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr size_t kRomSize = 2 * 16384 + 7;  // two whole pages
// A cycle of a few devices on a busy two-core machine: far above what it needs.
constexpr int kCycleBudgetMs = 300000;

std::string Location(unsigned port) {
  return "1-1." + std::to_string(port);
}

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class LineCliTest : public ::testing::Test {
 protected:
  LineCliTest() {
    fs::create_directories(Backups());
    WriteBytes(Rom(), RomImage(kRomSize));
  }

  // Starts a line of `devices` with a trace and a saved settings file per device.
  void StartLine(unsigned devices, std::vector<std::string> options = {}) {
    devices_ = devices;
    std::vector<std::string> args{"--line",          std::to_string(devices),
                                  "--root",          Root(),
                                  "--save-settings", (dir_.path() / "saved.bin").string(),
                                  "--trace",         (dir_.path() / "trace.txt").string()};
    args.insert(args.end(), options.begin(), options.end());
    sim_ = std::make_unique<LineSimProcess>(args);
    for (const std::string& line : sim_->started) {
      const auto event = ParseDeviceLineEvent(line);
      ASSERT_TRUE(event) << line;
      ttyBefore_[event->location] = event->tty;
    }
  }

  ProcessResult Cli(const std::vector<std::string>& args) {
    const ScopedEnvironment sysfs("CORVANE_SYSFS_ROOT", sim_->sysfsRoot);
    const ScopedEnvironment dev("CORVANE_DEV_ROOT", sim_->devRoot);
    return RunCli(args, kCycleBudgetMs);
  }

  // Stops the line: afterwards each device's settings file is complete.
  void StopLine() { EXPECT_EQ(sim_->Stop(), 0); }

  // The ttyACM name each device came back under after leaving the line.
  std::map<std::string, std::string> TtysAfterReturn() {
    std::map<std::string, std::string> after;
    std::map<std::string, bool> away;
    while (after.size() < devices_) {
      const auto line = sim_->NextLine();
      if (!line) break;
      const auto event = ParseDeviceLineEvent(*line);
      if (!event) continue;
      if (event->Gone()) {
        away[event->location] = true;
      } else if (away[event->location]) {
        after[event->location] = event->tty;
      }
    }
    return after;
  }

  std::map<int, int> Requests(unsigned port) const {
    return ReceivedCommands(dir_.path() / ("trace." + Location(port) + ".txt"));
  }
  size_t RequestCount(unsigned port) const {
    size_t count = 0;
    for (const auto& [command, n] : Requests(port)) count += static_cast<size_t>(n);
    return count;
  }

  // Whether the device at `port` holds, from the region table on, the settings it started
  // with: its own, not another device's (the header carries the update's mark).
  bool HoldsItsOwnSettings(unsigned port) const {
    const auto before = sim::LineDeviceSettings(sim::SampleSettings(), port);
    const auto after = FileBytes(dir_.path() / ("saved." + Location(port) + ".bin"));
    return after.size() == before.size() &&
           std::equal(after.begin() + 32, after.end(), before.begin() + 32);
  }

  // The backups named after the device's location: the time, "_LOCATION", ".nast".
  size_t BackupsOf(unsigned port) const {
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(Backups())) {
      const std::string name = entry.path().filename().string();
      const size_t at = name.find("_" + Location(port));
      const size_t next = at + Location(port).size() + 1;
      count +=
          at != std::string::npos && next < name.size() && (name[next] == '.' || name[next] == '_');
    }
    return count;
  }

  std::string Root() const { return (dir_.path() / "line").string(); }
  fs::path Rom() const { return dir_.path() / "new.rom"; }
  fs::path Backups() const { return dir_.path() / "backups"; }

  TempDir dir_;
  std::unique_ptr<LineSimProcess> sim_;
  unsigned devices_ = 0;
  std::map<std::string, std::string> ttyBefore_;
};

// All four restart at once; device 1 stays away longest, so the others come back under the
// lowest free names, its own among them, and it comes back under another's.
TEST_F(LineCliTest, CycleAllGivesEachDeviceItsOwnSettingsBackWhenTheirNamesSwap) {
  StartLine(4, {"--replug-ms", "300", "--replug-ms", "1:5000", "--new-firmware-resets-settings"});
  const ProcessResult r =
      Cli({"--quiet", "cycle", "--all", Rom().string(), "--dir", Backups().string()});
  // The lines that say where each device came back are waited for only after a cycle that
  // saw them come back.
  const auto after = r.status == 0 ? TtysAfterReturn() : std::map<std::string, std::string>{};
  StopLine();
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  ASSERT_EQ(after.size(), 4u) << "not every device came back";
  EXPECT_NE(after.at("1-1.1"), ttyBefore_.at("1-1.1")) << "the names did not swap";
  for (unsigned port = 1; port <= 4; ++port) {
    SCOPED_TRACE(Location(port));
    EXPECT_TRUE(HoldsItsOwnSettings(port));
    EXPECT_EQ(BackupsOf(port), 1u);
    // Its settings were cleared by the new firmware: they are back because they were written.
    EXPECT_EQ(Requests(port)[kPrepareRegion], static_cast<int>(std::size(sim::kSampleRegions)));
  }
}

// Nothing but the search may happen when the command does not say which device it means.
// (`info` is tried on a bench of separate emulators elsewhere; these are the commands that
// would write.)
TEST_F(LineCliTest, ACommandThatWritesTouchesNoneOfSeveralDevicesWithoutAChoice) {
  StartLine(3);
  const std::vector<std::vector<std::string>> commands = {
      {"backup", "--dir", Backups().string()},
      {"flash", Rom().string()},
      {"cycle", Rom().string(), "--dir", Backups().string()},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command.front());
    const ProcessResult r = Cli(command);
    EXPECT_EQ(r.status, 2) << r.err;
    for (unsigned port = 1; port <= 3; ++port) {
      EXPECT_TRUE(Contains(r.err, Location(port))) << r.err;
    }
    EXPECT_TRUE(Contains(r.err, "--device")) << r.err;
  }
  StopLine();
  for (unsigned port = 1; port <= 3; ++port) EXPECT_EQ(RequestCount(port), 0u) << port;
  EXPECT_TRUE(fs::is_empty(Backups()));
}

// A device sysfs lists (so plugged in) whose device file is gone is a device of the run that
// cannot be served: --all backs the others up, names it with its port and the reason, and
// does not end well. (Only a list that keeps devices long unplugged, the Windows registry,
// has entries whose missing port means the device is gone.)
TEST_F(LineCliTest, AllNamesADeviceWhosePortIsGone) {
  StartLine(2);
  fs::remove(fs::path(sim_->devRoot) / ttyBefore_.at(Location(2)));
  const ProcessResult r = Cli({"--quiet", "backup", "--all", "--dir", Backups().string()});
  StopLine();
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_TRUE(Contains(r.err, "[COM2 " + Location(2) + "] COM2 ")) << r.err;
  EXPECT_EQ(BackupsOf(1), 1u);
  EXPECT_EQ(BackupsOf(2), 0u);
  EXPECT_EQ(RequestCount(2), 0u);
}

// A whole cycle through the reset with --device: the device is found again at its place, the
// other two are never touched.
TEST_F(LineCliTest, CycleWithADeviceChosenReachesOnlyThatDevice) {
  StartLine(3, {"--new-firmware-resets-settings"});
  const ProcessResult r =
      Cli({"--quiet", "--device", "1-1.2", "cycle", Rom().string(), "--dir", Backups().string()});
  StopLine();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(HoldsItsOwnSettings(2));
  EXPECT_EQ(Requests(2)[kPrepareRegion], static_cast<int>(std::size(sim::kSampleRegions)));
  EXPECT_EQ(RequestCount(1), 0u);
  EXPECT_EQ(RequestCount(3), 0u);
}

// The device at 1-1.2 comes back at its place as another type: it gets nothing written, the
// other two complete beside it, and what it says to run next names the device, since a plain
// command would touch none of the three.
TEST_F(LineCliTest, ADeviceBackAsAnotherTypeGetsNothingWhileTheOthersComplete) {
  StartLine(3, {"--type-after-reset", "2:9", "--new-firmware-resets-settings"});
  const ProcessResult r =
      Cli({"--json", "cycle", "--all", Rom().string(), "--dir", Backups().string()});
  StopLine();
  EXPECT_EQ(r.status, 1) << r.err;
  std::map<std::string, nlohmann::json> summaries;
  for (const std::string& line : Lines(r.out)) {
    const auto event = nlohmann::json::parse(line);
    if (event.at("event") == "device_summary") summaries[event.value("location", "")] = event;
  }
  ASSERT_EQ(summaries.size(), 3u) << r.out;
  for (unsigned port = 1; port <= 3; ++port) {
    SCOPED_TRACE(Location(port));
    const auto& summary = summaries.at(Location(port));
    EXPECT_EQ(summary.at("exit_status"), port == 2 ? 1 : 0);
    EXPECT_EQ(BackupsOf(port), 1u);
    if (port == 2) {
      EXPECT_TRUE(Contains(summary.at("message"), "--device 1-1.2")) << summary;
      EXPECT_EQ(Requests(port)[kPrepareRegion], 0);
      EXPECT_FALSE(HoldsItsOwnSettings(port)) << "cleared by the new firmware, not written";
    } else {
      EXPECT_TRUE(HoldsItsOwnSettings(port));
    }
  }
}

}  // namespace
}  // namespace corvane::testing

namespace corvane::testing {
namespace {

// corvane-cli as a station with more devices than the default port table names (ttyACM0 to 15
// are COM1 to 16) runs it: beside an ini file whose [Ports] give COM17 and on to the line's
// ttyACM16 and on.
fs::path StationCli(const fs::path& folder, const std::string& devRoot, unsigned devices) {
  fs::create_directories(folder);
  const fs::path program = folder / "corvane-cli";
  fs::copy_file(CORVANE_CLI_PATH, program, fs::copy_options::overwrite_existing);
  std::string ini = "[Ports]\r\n";
  for (unsigned n = 17; n <= devices; ++n) {
    ini += "COM" + std::to_string(n) + "=" + devRoot + "/ttyACM" + std::to_string(n - 1) + "\r\n";
  }
  WriteBytes(folder / "corvane-cli.ini", {ini.begin(), ini.end()});
  return program;
}

// A busy station: 24 devices at once, and one of them, at a moment of load, leaves a settings
// read of its backup unanswered at all three attempts of the link. A read changes nothing in
// the device, so the backup asks for the block again, and every device completes its cycle
// with its own settings.
TEST_F(LineCliTest, ALineOf24CompletesThoughOneDeviceMissesARead) {
  constexpr unsigned kLine = 24, kFaulty = 7;
  StartLine(kLine, {"--fault", std::to_string(kFaulty) + ":silent:cmd=5:skip=40:count=3"});
  const fs::path program = StationCli(dir_.path() / "station", sim_->devRoot, kLine);
  const ScopedEnvironment sysfs("CORVANE_SYSFS_ROOT", sim_->sysfsRoot);
  const ScopedEnvironment dev("CORVANE_DEV_ROOT", sim_->devRoot);
  const ProcessResult r = RunProcess(
      program.string(), {"--quiet", "cycle", "--all", Rom().string(), "--dir", Backups().string()},
      kCycleBudgetMs);
  StopLine();
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  for (unsigned port = 1; port <= kLine; ++port) {
    SCOPED_TRACE(Location(port));
    EXPECT_TRUE(HoldsItsOwnSettings(port));
    EXPECT_EQ(BackupsOf(port), 1u);
  }
  // The fault did act: three requests of the faulty device went unanswered.
  const std::string trace = FileText(dir_.path() / ("trace." + Location(kFaulty) + ".txt"));
  size_t unanswered = 0;
  for (size_t at = trace.find("fault silent"); at != std::string::npos;
       at = trace.find("fault silent", at + 1)) {
    ++unanswered;
  }
  EXPECT_EQ(unanswered, 3u);
}

// The ports of the devices a run's stderr names ("[COM3 1-1.3] …").
std::set<std::string> PortsNamed(const std::string& err) {
  std::set<std::string> ports;
  for (const std::string& line : Lines(err)) {
    if (line.rfind("[COM", 0) != 0) continue;
    const size_t end = line.find_first_of(" ]");
    if (end != std::string::npos) ports.insert(line.substr(1, end - 1));
  }
  return ports;
}

// A run a signal ends leaves each device a log of this run: its lines up to then, the signal,
// and what the device now holds. A log that the run before left, ending in success, must not
// be left for this run's.
TEST_F(LineCliTest, ARunEndedByASignalEndsEachDevicesOwnLog) {
  struct Case {
    const char* name;
    std::vector<std::string> command;
    std::string_view waitFor;  // the line each device prints before the signal goes
    int signal;
    std::string_view endingLine;
    std::string_view holds;  // how the log's last line begins
  };
  const std::string rom = Rom().string(), dir = Backups().string();
  const Case cases[] = {
      {"SIGTERM during the firmware update of a cycle",
       {"cycle", "--all", rom, "--dir", dir},
       "Шаг 2 из 4",
       SIGTERM,
       "The run was stopped: the program was ended (SIGTERM).",
       "Цикл остановлен на шаге 2 (загрузка прошивки)"},
      {"SIGHUP during a backup",
       {"backup", "--all", "--dir", dir},
       "[COM",
       SIGHUP,
       "The run was stopped: its terminal went away (SIGHUP).",
       "The device is as it was: nothing has been written to it."},
  };
  // Slow replies, so that the signal comes while every device is at work.
  StartLine(2, {"--reply-delay-us", "20000"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string previous =
        "Цикл завершён: прошивка загружена, настройки записаны и проверены. Копия настроек: "
        "old.nast\n";
    for (int n = 1; n <= 8; ++n) {
      const fs::path log = Backups() / ("corvane-COM" + std::to_string(n) + ".log");
      WriteBytes(log, {previous.begin(), previous.end()});
    }
    const ScopedEnvironment sysfs("CORVANE_SYSFS_ROOT", sim_->sysfsRoot);
    const ScopedEnvironment dev("CORVANE_DEV_ROOT", sim_->devRoot);
    PipedCli cli(c.command);
    std::set<std::string> working;
    const bool allWorking = cli.WaitFor(PipedCli::kErr, [&](const std::string& line) {
      if (line.rfind("[COM", 0) == 0 && Contains(line, c.waitFor))
        working.insert(line.substr(0, line.find(' ')));
      return working.size() == devices_;
    });
    ASSERT_TRUE(allWorking) << cli.Err();
    cli.Signal(c.signal);
    EXPECT_EQ(cli.Wait(), 128 + c.signal);
    const std::set<std::string> ports = PortsNamed(cli.Err());
    ASSERT_EQ(ports.size(), devices_) << cli.Err();
    for (const std::string& port : ports) {
      SCOPED_TRACE(port);
      const std::string log = FileText(Backups() / ("corvane-" + port + ".log"));
      EXPECT_FALSE(Contains(log, "Цикл завершён")) << log;
      const std::vector<std::string> lines = Lines(log);
      ASSERT_GE(lines.size(), 3u) << log;
      EXPECT_EQ(lines[lines.size() - 2], c.endingLine) << log;
      EXPECT_EQ(lines.back().rfind(c.holds, 0), 0u) << log;
    }
  }
  StopLine();
}

}  // namespace
}  // namespace corvane::testing
