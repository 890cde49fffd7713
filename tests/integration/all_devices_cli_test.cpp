// `--all` against four corvane-sim processes at once. The command line runs in this process:
// the system's own device list cannot be made to show an emulator, so a list names them as
// the system names four devices behind one hub ("Caldervonite ... (COMn)" at 1-1.1 to 1-1.4,
// each listed only while its emulator's link is there, as a restarting device leaves the list)
// and the ini file maps those numbers to the emulators' links; the search, the ports and
// everything after are the real ones, each device on its own thread.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/texts.h"
#include "cli/cli_app.h"
#include "cli/cli_session.h"
#include "cli_test_support.h"
#include "cycle_settings.h"
#include "platform/clock.h"
#include "platform/device_list.h"
#include "platform/priority.h"
#include "platform/serial_port.h"
#include "settings/backup_file.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kDevices = 4;
constexpr size_t kRomSize = 2 * 16384 + 7;  // two whole pages

// Device `index`'s settings memory: bytes of its own, and the region table of a cycle.
std::vector<uint8_t> Settings(int index) {
  return CycleSettings(static_cast<uint32_t>(index));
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

// Device i is at hub port i + 1. Until the names are swapped it is COM(i + 1), reached through
// the link Port(i); a machine whose names swap lists each device, once all of them have been
// away, under its neighbour's name (COM1 and COM2, COM3 and COM4 trade places) and points
// those ports at it, as Linux may when several devices re-enumerate at once.
struct Machine {
  std::mutex lock;
  bool swapNames = false;
  bool swapped = false;
  std::vector<bool> left = std::vector<bool>(kDevices);
};

int Neighbour(int i) {
  return i ^ 1;
}

std::string Location(int i) {
  return "1-1." + std::to_string(i + 1);
}

class ListedDevicesNone final : public DeviceList {
 public:
  std::vector<DeviceEntry> Entries() override { return {}; }
};

class ListedDevices final : public DeviceList {
 public:
  using Links = std::function<fs::path(int)>;
  ListedDevices(Machine& machine, Links link, Links port)
      : machine_(machine), link_(std::move(link)), port_(std::move(port)) {}

  std::vector<DeviceEntry> Entries() override {
    const std::lock_guard guard(machine_.lock);
    std::vector<bool> present(kDevices);
    for (int i = 0; i < kDevices; ++i) {
      present[i] = fs::exists(link_(i));
      if (!present[i]) machine_.left[i] = true;
    }
    const bool allLeft =
        std::all_of(machine_.left.begin(), machine_.left.end(), [](bool gone) { return gone; });
    if (machine_.swapNames && allLeft && !machine_.swapped) {
      for (int i = 0; i < kDevices; ++i) {
        const fs::path next = port_(i).string() + ".next";
        fs::create_symlink(link_(Neighbour(i)), next);
        fs::rename(next, port_(i));
      }
      machine_.swapped = true;
    }
    std::vector<DeviceEntry> entries;
    for (int i = 0; i < kDevices; ++i) {
      // A device back before the names have changed is not listed yet.
      if (!present[i] || (machine_.swapNames && machine_.left[i] && !machine_.swapped)) continue;
      const int com = (machine_.swapped ? Neighbour(i) : i) + 1;
      entries.push_back({"ttyACM" + std::to_string(com - 1),
                         "Caldervonite Bootloader (COM" + std::to_string(com) + ")", Location(i),
                         "CV" + std::to_string(1000 + i), com, true});
    }
    return entries;
  }

 private:
  Machine& machine_;
  Links link_, port_;
};

struct CliRun {
  int status = -1;
  std::string out, err;
};

class AllDevicesCliTest : public ::testing::Test {
 protected:
  AllDevicesCliTest() {
    fs::create_directories(Backups());
    WriteBytes(Rom(), RomImage(kRomSize));
    std::ofstream ini(Ini());
    ini << "[Ports]\r\n";
    for (int i = 0; i < kDevices; ++i) {
      WriteBytes(Start(i), Settings(i));
      fs::create_symlink(Link(i), Port(i));
      ini << "COM" << i + 1 << "=" << Port(i).string() << "\r\n";
    }
  }

  // Device `failing` (when given) gets `fault` on top of the common options.
  void StartSims(std::vector<std::string> common, int failing = -1,
                 std::vector<std::string> fault = {}) {
    for (int i = 0; i < kDevices; ++i) {
      std::vector<std::string> options{"--settings",      Start(i).string(), "--save-settings",
                                       Saved(i).string(), "--save-flash",    Flash(i).string(),
                                       "--trace",         Trace(i).string(), "--link",
                                       Link(i).string()};
      options.insert(options.end(), common.begin(), common.end());
      if (i == failing) options.insert(options.end(), fault.begin(), fault.end());
      sims_.push_back(std::make_unique<SimProcess>(options));
    }
  }
  void StopSims() {
    for (auto& sim : sims_) sim->Stop();
  }

  CliRun Cli(std::vector<std::string> args) {
    std::ostringstream out, err;
    cli::Environment environment{
        out,
        err,
        SystemClock(),
        SystemPriority(),
        [](const PortTable& table) { return CreateSystemPortSystem(table); },
        [this](const PortTable&) -> std::unique_ptr<DeviceList> {
          if (noDevices_) return std::make_unique<ListedDevicesNone>();
          return std::make_unique<ListedDevices>(
              machine_, [this](int i) { return Link(i); }, [this](int i) { return Port(i); });
        },
        [this] { return interrupts_.load(); },
        false,
        false,
        Ini(),
    };
    args.insert(args.begin(), "corvane-cli");
    const int status = cli::RunCli(args, environment);
    return {status, out.str(), err.str()};
  }

  fs::path Link(int i) const { return dir_.path() / ("ttyCV" + std::to_string(i)); }
  fs::path Port(int i) const { return dir_.path() / ("port" + std::to_string(i)); }
  fs::path Start(int i) const { return dir_.path() / ("start" + std::to_string(i) + ".bin"); }
  fs::path Saved(int i) const { return dir_.path() / ("saved" + std::to_string(i) + ".bin"); }
  fs::path Flash(int i) const { return dir_.path() / ("flash" + std::to_string(i) + ".bin"); }
  fs::path Trace(int i) const { return dir_.path() / ("sim" + std::to_string(i) + ".trace"); }
  fs::path Rom() const { return dir_.path() / "new.rom"; }
  fs::path Ini() const { return dir_.path() / "corvane-cli.ini"; }
  fs::path Backups() const { return dir_.path() / "backups"; }
  fs::path Log(int i) const { return Backups() / ("corvane-COM" + std::to_string(i + 1) + ".log"); }
  std::set<fs::path> BackupFiles() const {
    std::set<fs::path> files;
    for (const auto& entry : fs::directory_iterator(Backups())) {
      if (entry.path().extension() == ".nast") files.insert(entry.path());
    }
    return files;
  }

  // The summary table's rows by port, each split at its runs of two or more spaces.
  static std::map<std::string, std::vector<std::string>> Rows(const std::string& out) {
    std::map<std::string, std::vector<std::string>> rows;
    for (const std::string& line : Lines(out)) {
      std::vector<std::string> cells;
      size_t at = 0;
      while (at < line.size()) {
        const size_t gap = line.find("  ", at);
        cells.push_back(line.substr(at, gap == std::string::npos ? gap : gap - at));
        if (gap == std::string::npos) break;
        at = line.find_first_not_of(' ', gap);
      }
      if (!cells.empty()) rows[cells[0]] = cells;
    }
    return rows;
  }

  // The backup holds device `i`'s settings: every block after block 0.
  void ExpectBackupOf(int i, const fs::path& backup) {
    SCOPED_TRACE(backup.string());
    const BackupContents contents = ReadBackupFile(FileBytes(backup));
    EXPECT_EQ(contents.version, 0x0100);
    const std::vector<uint8_t> memory = Settings(i);
    EXPECT_TRUE(contents.image == std::vector<uint8_t>(memory.begin() + 32, memory.end()));
  }

  // Every line of a device starts with its port; the program's own lines have none.
  static void ExpectWholePrefixedLines(const std::string& err) {
    for (const std::string& line : Lines(err)) {
      SCOPED_TRACE(line);
      const size_t mark = line.find("[COM");
      EXPECT_TRUE(mark == 0 || mark == std::string::npos);
      if (mark == 0) {
        EXPECT_NE(line.find("] "), std::string::npos);
      }
    }
  }

  TempDir dir_;
  Machine machine_;
  bool noDevices_ = false;
  std::vector<std::unique_ptr<SimProcess>> sims_;
  std::atomic<int> interrupts_{0};
};

TEST_F(AllDevicesCliTest, CycleRunsOnEveryDeviceAndOneFailingDeviceFailsTheRun) {
  // COM3 refuses its first row three times, which ends the update.
  StartSims({"--replug-after-reset", "300", "--new-firmware-resets-settings"}, 2,
            {"--fault", "status:cmd=20:value=1:count=3"});
  const CliRun r = Cli({"--quiet", "cycle", "--all", Rom().string(), "--dir", Backups().string()});
  StopSims();
  EXPECT_EQ(r.status, 1) << r.err << r.out;

  const auto rows = Rows(r.out);
  ASSERT_EQ(rows.size(), 1u + kDevices) << r.out;
  EXPECT_EQ(rows.at("Порт"),
            (std::vector<std::string>{"Порт", "Место", "МК", "Итог", "Время", "Копия настроек"}));
  const std::set<fs::path> backups = BackupFiles();
  EXPECT_EQ(backups.size(), 4u);  // the failing device's backup came before its flash
  const std::vector<uint8_t> rom = FileBytes(Rom());
  for (int i = 0; i < kDevices; ++i) {
    SCOPED_TRACE(i);
    const auto& row = rows.at("COM" + std::to_string(i + 1));
    ASSERT_EQ(row.size(), 6u) << r.out;
    EXPECT_EQ(row[1], Location(i));
    EXPECT_EQ(row[2], "тип 1, версия 0x0100");
    EXPECT_TRUE(Contains(row[4], " с")) << row[4];
    ASSERT_TRUE(backups.count(row[5])) << row[5];
    ExpectBackupOf(i, row[5]);
    // Its name tells whose it is: the device's place on the bus after the time.
    EXPECT_TRUE(Contains(fs::path(row[5]).filename().string(), "_" + Location(i) + ".nast"))
        << row[5];
    EXPECT_TRUE(fs::is_regular_file(Log(i)));
    const std::string log = FileText(Log(i));
    if (i == 2) {
      EXPECT_EQ(row[3], "ошибка");
      EXPECT_TRUE(Contains(log, "Цикл остановлен на шаге 2")) << log;
      continue;
    }
    EXPECT_EQ(row[3], "готово");
    EXPECT_TRUE(Contains(log, "Цикл завершён")) << log;
    // Flashed, and its settings written back and verified after the new firmware cleared
    // them: every block but block 0 (the update's mark) as it was.
    EXPECT_TRUE(FileBytes(Flash(i)) == std::vector<uint8_t>(rom.begin(), rom.begin() + 2 * 16384));
    const std::vector<uint8_t> original = Settings(i), after = FileBytes(Saved(i));
    ASSERT_EQ(after.size(), 4096u);
    EXPECT_TRUE(std::equal(after.begin() + 32, after.end(), original.begin() + 32));
    // The very requests a cycle on one device sends.
    ExpectOneWholeCycle(ReceivedCommands(Trace(i)));
  }
  // The failing device's settings were never written back (block 0 holds the update's mark).
  const std::vector<uint8_t> failed = FileBytes(Saved(2)), before = Settings(2);
  ASSERT_EQ(failed.size(), 4096u);
  EXPECT_TRUE(std::equal(failed.begin() + 32, failed.end(), before.begin() + 32));
  EXPECT_EQ(ReceivedCommands(Trace(2)).count(kPrepareRegion), 0u);
  ExpectWholePrefixedLines(r.err);
  EXPECT_TRUE(Contains(r.err, "[COM3 1-1.3] Цикл остановлен на шаге 2")) << r.err;
  EXPECT_TRUE(Contains(r.err, "Итого: успешно 3 из 4.")) << r.err;
}

// Four devices restart at once and come back under each other's port names: each is followed
// by its place on the bus and gets its own settings back, none another's.
TEST_F(AllDevicesCliTest, CycleFollowsEachDeviceByItsLocationWhenPortNamesSwap) {
  machine_.swapNames = true;
  StartSims({"--replug-after-reset", "1500", "--new-firmware-resets-settings"});
  const CliRun r = Cli({"--quiet", "cycle", "--all", Rom().string(), "--dir", Backups().string()});
  StopSims();
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_TRUE(machine_.swapped);
  EXPECT_FALSE(Contains(r.err, "Ожидание очереди")) << r.err;
  const auto rows = Rows(r.out);
  for (int i = 0; i < kDevices; ++i) {
    SCOPED_TRACE(i);
    const auto& row = rows.at("COM" + std::to_string(i + 1));
    ASSERT_EQ(row.size(), 6u) << r.out;
    EXPECT_EQ(row[1], Location(i));
    EXPECT_EQ(row[3], "готово");
    ExpectBackupOf(i, row[5]);
    EXPECT_TRUE(Contains(row[5], "_" + Location(i) + ".nast")) << row[5];
    // Its own settings, not its neighbour's, every block but the update's mark.
    const std::vector<uint8_t> original = Settings(i), after = FileBytes(Saved(i));
    ASSERT_EQ(after.size(), 4096u);
    EXPECT_TRUE(std::equal(after.begin() + 32, after.end(), original.begin() + 32));
    ExpectOneWholeCycle(ReceivedCommands(Trace(i)));
  }
}

// Four backups end within the same minute: each gets a name of its own, and the events of
// each device carry its port and where it is plugged in.
TEST_F(AllDevicesCliTest, BackupOnEveryDeviceSucceedsWithJsonEventsPerPort) {
  StartSims({});
  const CliRun r = Cli({"--json", "backup", "--all", "--dir", Backups().string()});
  StopSims();
  ASSERT_EQ(r.status, 0) << r.err;
  ExpectWholePrefixedLines(r.err);

  std::map<std::string, nlohmann::json> summaries;
  std::map<std::string, std::vector<std::string>> stepsOf;
  nlohmann::json last;
  for (const std::string& line : Lines(r.out)) {
    SCOPED_TRACE(line);
    nlohmann::json event;
    ASSERT_NO_THROW(event = nlohmann::json::parse(line));
    EXPECT_EQ(event.at("version"), 1);
    const std::string name = event.at("event");
    last = event;
    if (name == "finished") continue;
    ASSERT_TRUE(event.contains("port"));
    const std::string port = event.at("port");
    EXPECT_EQ(event.value("location", ""), "1-1." + port.substr(3));
    if (name == "step_started") stepsOf[port].push_back(event.at("step"));
    if (name == "device_summary") summaries[port] = event;
  }
  EXPECT_EQ(last.at("event"), "finished");
  EXPECT_EQ(last.at("exit_status"), 0);
  EXPECT_FALSE(last.contains("port"));
  EXPECT_FALSE(last.contains("location"));

  ASSERT_EQ(summaries.size(), 4u) << r.out;
  const std::set<fs::path> backups = BackupFiles();
  EXPECT_EQ(backups.size(), 4u);
  for (int i = 0; i < kDevices; ++i) {
    const std::string port = "COM" + std::to_string(i + 1);
    SCOPED_TRACE(port);
    const nlohmann::json& summary = summaries.at(port);
    EXPECT_EQ(summary.at("outcome"), "completed");
    EXPECT_EQ(summary.at("exit_status"), 0);
    EXPECT_EQ(summary.at("type"), 1);
    EXPECT_EQ(summary.at("device_version"), "0x0100");
    EXPECT_EQ(summary.at("path"), Port(i).string());
    EXPECT_EQ(summary.at("log_file"), Log(i).string());
    EXPECT_TRUE(summary.at("duration_ms").is_number_unsigned());
    const std::string backup = summary.at("backup_file");
    ASSERT_TRUE(backups.count(backup)) << backup;
    ExpectBackupOf(i, backup);
    EXPECT_EQ(fs::path(backup).filename().string().find("_" + Location(i) + ".nast"), 16u)
        << backup;  // right after the time
    EXPECT_EQ(stepsOf.at(port), std::vector<std::string>{"backup"});
    EXPECT_TRUE(Contains(FileText(Log(i)), text::kSettingsSavedTo));
    EXPECT_EQ(ReceivedCommands(Trace(i)).at(kReadBlock), 127);
  }
}

TEST_F(AllDevicesCliTest, CtrlCCancelsEveryDevice) {
  // No device answers; Ctrl+C has been pressed.
  StartSims({"--fault", "silent:cmd=1:count=0"});
  interrupts_ = 1;
  const CliRun r = Cli({"backup", "--all", "--dir", Backups().string()});
  StopSims();
  EXPECT_EQ(r.status, 3) << r.err;
  const auto rows = Rows(r.out);
  for (int i = 0; i < kDevices; ++i) {
    EXPECT_EQ(rows.at("COM" + std::to_string(i + 1)).at(3), "отменено") << r.out;
  }
  EXPECT_TRUE(BackupFiles().empty());
}

TEST_F(AllDevicesCliTest, UsageMistakesAndNoDeviceEndBeforeAnyDeviceIsTouched) {
  StartSims({});
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"--port", "COM1", "backup", "--all"}, 2, "cannot be used with --port"},
      {{"flash", "--all", Rom().string(), "--port", "COM2"}, 2, "cannot be used with --port"},
      {{"info", "--all"}, 2, "--all"},
      {{"cycle", "--all", (dir_.path() / "none.rom").string()}, 2, "none.rom"},
  };
  for (const Case& c : cases) {
    const CliRun r = Cli(c.args);
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(Contains(r.err, c.err)) << r.err;
    EXPECT_EQ(r.out, "");
  }
  noDevices_ = true;
  const CliRun none = Cli({"backup", "--all", "--dir", Backups().string()});
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(Contains(none.err, text::kDeviceNotFound)) << none.err;
  StopSims();
  for (int i = 0; i < kDevices; ++i) EXPECT_TRUE(ReceivedCommands(Trace(i)).empty());
  EXPECT_TRUE(BackupFiles().empty());
}

}  // namespace
}  // namespace corvane::testing
