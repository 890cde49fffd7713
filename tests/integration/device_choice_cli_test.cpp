// corvane-cli as a process on a bench of three emulated devices behind one hub: a sysfs tree of
// its own (CORVANE_SYSFS_ROOT) shows them at 1-1.1, 1-1.2 and 1-1.3 on ttyACM0..2, whose device
// files (CORVANE_DEV_ROOT) lead to three corvane-sim terminals. The program's own device list,
// port table and search run on it as on a machine with three devices plugged in.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli_test_support.h"
#include "support/sysfs_tree.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kDevices = 3;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class DeviceChoiceCliTest : public ::testing::Test {
 protected:
  // Device K (1..3) reports type K, so that an answer tells which one gave it.
  void StartBench(std::vector<std::string> faultOnSecond = {}) {
    fs::create_directories(Dev());
    for (int k = 1; k <= kDevices; ++k) {
      std::vector<std::string> options{"--type", std::to_string(k), "--trace", Trace(k).string()};
      if (k == 2) options.insert(options.end(), faultOnSecond.begin(), faultOnSecond.end());
      sims_.push_back(std::make_unique<SimProcess>(options));
      const std::string place = "1-1." + std::to_string(k);
      const fs::path usb = tree_.UsbDevice("1-1/" + place, "04d8", "000a",
                                           "Caldervonite Bootloader", "CV" + std::to_string(k));
      const std::string tty = "ttyACM" + std::to_string(k - 1);
      tree_.Tty(tty, usb / (place + ":1.0"));
      fs::create_symlink(sims_.back()->Path(), Dev() / tty);
    }
  }

  ProcessResult Cli(const std::vector<std::string>& args) {
    std::vector<std::string> line{"CORVANE_SYSFS_ROOT=" + tree_.root().string(),
                                  "CORVANE_DEV_ROOT=" + Dev().string(), CORVANE_CLI_PATH};
    line.insert(line.end(), args.begin(), args.end());
    return RunProcess("/usr/bin/env", line, 60000);
  }

  // How many requests device K has received.
  int Requests(int k) const {
    int count = 0;
    for (const auto& [command, times] : ReceivedCommands(Trace(k))) count += times;
    return count;
  }

  fs::path Dev() const { return dir_.path() / "dev"; }
  fs::path Trace(int k) const { return dir_.path() / ("sim" + std::to_string(k) + ".trace"); }

  TempDir dir_;
  SysfsTree tree_;
  std::vector<std::unique_ptr<SimProcess>> sims_;
};

TEST_F(DeviceChoiceCliTest, PortsShowsWhereEachDeviceIs) {
  StartBench();
  const ProcessResult r = Cli({"ports"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (int k = 1; k <= kDevices; ++k) {
    const std::string n = std::to_string(k);
    EXPECT_TRUE(Contains(r.out, "device ttyACM" + std::to_string(k - 1) +
                                    " \"Caldervonite Bootloader (COM" + n + ")\" COM" + n +
                                    " location 1-1." + n + " serial CV" + n + "\n"))
        << r.out;
  }
}

TEST_F(DeviceChoiceCliTest, SeveralDevicesAndNoChoiceTouchNone) {
  StartBench();
  const ProcessResult r = Cli({"--quiet", "info"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(Contains(r.err, "  1-1.1  COM1\n  1-1.2  COM2\n  1-1.3  COM3\n")) << r.err;
  EXPECT_TRUE(Contains(r.err, "--device LOCATION")) << r.err;
  for (int k = 1; k <= kDevices; ++k) EXPECT_EQ(Requests(k), 0) << k;
}

TEST_F(DeviceChoiceCliTest, DeviceReachesOnlyThatDevice) {
  StartBench();
  const ProcessResult r = Cli({"--quiet", "--device", "1-1.2", "info"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "type 2, version 0x0100\n");
  EXPECT_EQ(Requests(1), 0);
  EXPECT_GT(Requests(2), 0);
  EXPECT_EQ(Requests(3), 0);
}

TEST_F(DeviceChoiceCliTest, RecoveryHintNamesTheDevice) {
  // Device 2 refuses its first row three times: the update ends with its firmware incomplete.
  StartBench({"--fault", "status:cmd=20:value=1:count=3"});
  const fs::path rom = dir_.path() / "new.rom";
  WriteBytes(rom, RomImage(16384 + 7, 2));
  const ProcessResult r = Cli({"--quiet", "flash", rom.string(), "--device", "1-1.2"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(Contains(r.err, "(corvane-cli flash --device 1-1.2 ФАЙЛ.rom)")) << r.err;
  EXPECT_EQ(Requests(1), 0);
  EXPECT_EQ(Requests(3), 0);
}

}  // namespace
}  // namespace corvane::testing
