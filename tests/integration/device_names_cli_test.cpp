// Three corvane-sim devices behind one hub, listed by the product's own sysfs reader from a
// tree that shows them as Linux would (1-1.1 to 1-1.3 on ttyACM0..2, the device files links to
// the emulators): whatever a device's USB product string says, and whatever is wrong with one
// device's port, every device the search sees is served on its own port or named with the
// reason, and the exit status says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "cli/cli_session.h"
#include "cli_test_support.h"
#include "cycle_settings.h"
#include "platform/clock.h"
#include "platform/posix/sysfs_device_list.h"
#include "platform/priority.h"
#include "platform/serial_port.h"
#include "settings/backup_file.h"
#include "support/scoped_environment.h"
#include "support/sysfs_tree.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kDevices = 3;

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

std::string Location(int i) {
  return "1-1." + std::to_string(i + 1);
}

struct CliRun {
  int status = -1;
  std::string out, err;
};

class DeviceNamesCliTest : public ::testing::Test {
 protected:
  // Device i at 1-1.(i + 1) with USB product string products[i], on ttyACMi; the device file
  // of the one at `dangling` (when given) points at nothing.
  void Plug(const std::vector<std::string>& products, int dangling = -1) {
    fs::create_directories(Dev());
    for (int i = 0; i < kDevices; ++i) {
      WriteBytes(Start(i), CycleSettings(static_cast<uint32_t>(i)));
      const fs::path usb = tree_.UsbDevice("1-1/" + Location(i), "04d8", "000a", products[i],
                                           "CV" + std::to_string(i));
      tree_.Tty(Tty(i), usb / (Location(i) + ":1.0"));
      if (i == dangling) {
        fs::create_symlink(dir_.path() / "gone", Dev() / Tty(i));
        continue;
      }
      fs::create_symlink(Link(i), Dev() / Tty(i));
      sims_.push_back(std::make_unique<SimProcess>(
          std::vector<std::string>{"--settings", Start(i).string(), "--link", Link(i).string()}));
    }
  }

  void WriteIni(const std::string& text) { std::ofstream(Ini()) << text; }
  void ExpectDevice1Named(const std::string& seenIn);

  CliRun Cli(std::vector<std::string> args) {
    std::ostringstream out, err;
    const fs::path sysfs = tree_.root();
    const fs::path dev = Dev();
    cli::Environment environment{
        out,
        err,
        SystemClock(),
        SystemPriority(),
        [](const PortTable& table) { return CreateSystemPortSystem(table); },
        [sysfs, dev](const PortTable& table) { return CreateSysfsDeviceList(table, sysfs, dev); },
        [] { return 0; },
        false,
        false,
        Ini(),
    };
    args.insert(args.begin(), "corvane-cli");
    const int status = cli::RunCli(args, environment);
    return {status, out.str(), err.str()};
  }

  // The backups in `folder`, each checked to hold the settings of the device whose location its
  // name carries (or of `only`, for a folder of one device's backup); their locations.
  std::set<std::string> BackupsHoldTheirDevices(const fs::path& folder, int only = -1) {
    std::set<std::string> locations;
    for (const auto& entry : fs::directory_iterator(folder)) {
      if (entry.path().extension() != ".nast") continue;
      const std::string name = entry.path().filename().string();
      SCOPED_TRACE(name);
      int device = only;
      for (int i = 0; i < kDevices && device < 0; ++i) {
        if (Contains(name, Location(i))) device = i;
      }
      EXPECT_GE(device, 0) << "a backup that names no device";
      if (device < 0) continue;
      locations.insert(Location(device));
      const std::vector<uint8_t> memory = CycleSettings(static_cast<uint32_t>(device));
      EXPECT_TRUE(ReadBackupFile(FileBytes(entry.path())).image ==
                  std::vector<uint8_t>(memory.begin() + 32, memory.end()))
          << "another device's settings";
    }
    return locations;
  }

  fs::path Folder(const std::string& name) {
    const fs::path folder = dir_.path() / name;
    fs::create_directories(folder);
    return folder;
  }
  static std::string Tty(int i) { return "ttyACM" + std::to_string(i); }
  fs::path Dev() const { return dir_.path() / "dev"; }
  fs::path Link(int i) const { return dir_.path() / ("sim" + std::to_string(i)); }
  fs::path Start(int i) const { return dir_.path() / ("start" + std::to_string(i) + ".bin"); }
  fs::path Ini() const { return dir_.path() / "corvane-cli.ini"; }

  TempDir dir_;
  SysfsTree tree_;
  std::vector<std::unique_ptr<SimProcess>> sims_;
  // The default port paths (COM1 is ttyACM0, ...) are the tree's device files.
  ScopedEnvironment devRoot_{"CORVANE_DEV_ROOT", Dev().string()};
};

// A product string that looks like a port name decides nothing: device 1-1.2 ("... (COM3)")
// is on COM2 and its backup holds its own settings, and "COMBO" stops nobody.
TEST_F(DeviceNamesCliTest, AProductStringNeverChoosesThePort) {
  Plug({"Caldervonite (COM9)", "Caldervonite (COM3)", "Caldervonite COMBO"});

  const CliRun one =
      Cli({"--quiet", "--device", "1-1.2", "backup", "--dir", Folder("one").string()});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(BackupsHoldTheirDevices(dir_.path() / "one", 1).size(), 1u);

  const CliRun all = Cli({"--quiet", "backup", "--all", "--dir", Folder("all").string()});
  EXPECT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(BackupsHoldTheirDevices(dir_.path() / "all"),
            (std::set<std::string>{"1-1.1", "1-1.2", "1-1.3"}));

  const CliRun ports = Cli({"ports"});
  EXPECT_TRUE(Contains(ports.out,
                       "device ttyACM1 \"Caldervonite (COM3) (COM2)\" COM2 location "
                       "1-1.2"))
      << ports.out;
  EXPECT_TRUE(Contains(ports.out, "device ttyACM2 \"Caldervonite COMBO (COM3)\" COM3"))
      << ports.out;
}

// A device whose port cannot be used is not left out: --all names it with the reason (`seenIn`
// is what the reason names) and does not report success; --device on it says which port and
// why, as --port does (exit status 2).
void DeviceNamesCliTest::ExpectDevice1Named(const std::string& seenIn) {
  const CliRun all = Cli({"--quiet", "backup", "--all", "--dir", Folder("all").string()});
  EXPECT_EQ(all.status, 2) << all.err;
  EXPECT_TRUE(Contains(all.err, "Итого: успешно 2 из 3")) << all.err;
  EXPECT_TRUE(Contains(all.err, seenIn)) << all.err;
  EXPECT_TRUE(Contains(all.err, "1-1.1")) << all.err;
  EXPECT_EQ(BackupsHoldTheirDevices(dir_.path() / "all"),
            (std::set<std::string>{"1-1.2", "1-1.3"}));

  const CliRun one =
      Cli({"--quiet", "--device", "1-1.1", "backup", "--dir", Folder("one").string()});
  EXPECT_EQ(one.status, 2) << one.err;
  EXPECT_TRUE(Contains(one.err, seenIn)) << one.err;
  EXPECT_FALSE(Contains(one.err, "no device is plugged in there")) << one.err;
  EXPECT_TRUE(fs::is_empty(dir_.path() / "one"));
}

TEST_F(DeviceNamesCliTest, ADanglingDeviceFileIsNamedNotLeftOut) {
  Plug({"Caldervonite Bootloader", "Caldervonite Bootloader", "Caldervonite Bootloader"}, 0);
  ExpectDevice1Named("COM1");
}

TEST_F(DeviceNamesCliTest, ATtyThePortsSectionLeavesWithoutANumberIsNamedNotLeftOut) {
  Plug({"Caldervonite Bootloader", "Caldervonite Bootloader", "Caldervonite Bootloader"});
  // COM1 named twice, both times ttyACM1: no number is left for ttyACM0.
  const std::string acm1 = (Dev() / Tty(1)).string();
  WriteIni("[Ports]\r\nCOM1=" + acm1 + "\r\nCOM1=" + acm1 + "\r\n");
  ExpectDevice1Named("ttyACM0");
}

}  // namespace
}  // namespace corvane::testing
