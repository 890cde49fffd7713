// corvane-sim --line as a process: the tree it builds, read with the product's own sysfs
// reader, its devices over the ttys the tree names, and their replug at the reset request.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "device/sample_settings.h"
#include "integration/line_sim_process.h"
#include "integration/sim_link_support.h"
#include "platform/port_table.h"
#include "platform/posix/device_ttys.h"
#include "platform/posix/sysfs_device_list.h"
#include "support/file_contents.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

// The location of `tty` as the tree shows it: the USB device folder nearest its interface.
std::string LocationOf(const fs::path& root, const std::string& tty) {
  // The link is resolved first, so that each parent_path() climbs a real folder. If none on the
  // way holds idVendor, the climb ends at the file system's root, whose filename() is empty, and
  // the caller's comparison fails instead of the loop running forever.
  fs::path dir = fs::canonical(root / "class" / "tty" / tty / "device");
  while (!fs::exists(dir / "idVendor") && dir != dir.root_path()) dir = dir.parent_path();
  return dir.filename().string();
}

std::vector<std::string> TtyNames(const fs::path& root) {
  std::vector<std::string> names;
  for (const auto& tty : FindDeviceTtys(root)) names.push_back(tty.name);
  return names;
}

// The first two bytes of the first region of the settings a device holds: 'L' and its port.
SimLink::Bytes SettingsMark(SimLink& host) {
  // ReadBlock counts in blocks of 32 bytes, so the byte offset is divided: an offset of 256 would
  // be block 8. The mark is at the front of the block only while the region starts on a multiple
  // of 32.
  const auto block = host.ReadBlock(sim::kSampleRegions[0].offset / 32);
  return {block[0], block[1]};
}

TEST(SimLine, PlaysItsDevicesInATreeTheDeviceListReads) {
  TempDir dir;
  const fs::path root = dir.path() / "line";
  // A base name only: with --line each device saves to a file of its own, its location put before
  // the extension, so device 2 writes settings.1-1.2.bin.
  const fs::path saved = dir.path() / "settings.bin";
  {
    LineSimProcess sim({"--line", "3", "--root", root.string(), "--type", "2:5", "--save-settings",
                        saved.string()});
    EXPECT_EQ(sim.environment, "CORVANE_SYSFS_ROOT=" + root.string() +
                                   " CORVANE_DEV_ROOT=" + (root / "dev").string());
    ASSERT_EQ(sim.started.size(), 3u);

    EXPECT_EQ(TtyNames(root), (std::vector<std::string>{"ttyACM0", "ttyACM1", "ttyACM2"}));
    for (const auto& tty : FindDeviceTtys(root)) {
      EXPECT_NE(tty.product.find("Caldervonite"), std::string::npos) << tty.product;
    }
    PortTable table;
    EXPECT_EQ(CreateSysfsDeviceList(table, root)->Entries().size(), 3u);

    std::set<std::string> serials;
    // Hub ports count from 1 and tty numbers from 0: k = 2 is ttyACM1 at 1-1.2, the one device
    // that "2:5" gives type 5.
    for (unsigned k = 1; k <= 3; ++k) {
      SCOPED_TRACE(k);
      const std::string tty = "ttyACM" + std::to_string(k - 1);
      const std::string location = "1-1." + std::to_string(k);
      const auto event = ParseDeviceLineEvent(sim.started[k - 1]);
      ASSERT_TRUE(event) << sim.started[k - 1];
      EXPECT_EQ(event->location, location);
      EXPECT_EQ(event->tty, tty);
      EXPECT_EQ(fs::read_symlink(root / "dev" / tty), event->pty);
      EXPECT_EQ(LocationOf(root, tty), location);
      // The serial file lies one folder above the interface that `device` leads to. The set drops
      // equal values, so fewer than three entries at the end means that devices share a number.
      serials.insert(
          FileText(fs::canonical(root / "class" / "tty" / tty / "device") / ".." / "serial"));

      SimLink host((root / "dev" / tty).string());
      EXPECT_EQ(host.Connect(), (std::pair<uint8_t, uint16_t>{k == 2 ? 5 : 1, 0x0100}));
      EXPECT_EQ(SettingsMark(host), (SimLink::Bytes{'L', static_cast<uint8_t>(k)}));
    }
    EXPECT_EQ(serials.size(), 3u) << "a serial number is shared";
    EXPECT_EQ(sim.Stop(), 0);
  }
  EXPECT_FALSE(fs::exists(root)) << "the tree stays after SIGTERM";
  for (unsigned k = 1; k <= 3; ++k) {
    const auto settings = FileBytes(dir.path() / ("settings.1-1." + std::to_string(k) + ".bin"));
    ASSERT_EQ(settings.size(), 4096u) << k;
    EXPECT_EQ(settings[sim::kSampleRegions[0].offset + 1u], k);
  }
}

// Device 1 stays away far longer than the test runs, so that while it is away devices 2 and
// 3 restart: each comes back at its place under the lowest number free at that moment, and
// answers while device 1 is still away.
TEST(SimLine, ADeviceComesBackAtItsPlaceUnderTheLowestFreeNumber) {
  TempDir dir;
  const fs::path root = dir.path() / "line";
  // Device 1 gets ten minutes away and device 2 a fifth of a second; device 3 has no entry here
  // and must still come back. The type 9 after a reset is for device 2 alone.
  LineSimProcess sim({"--line", "3", "--root", root.string(), "--replug-ms", "1:600000",
                      "--replug-ms", "2:200", "--type-after-reset", "2:9"});
  // Serves only for a device's first reset, since it expects type 1: device 2 answers 9 once it is
  // back. The "ok" shows that the reply to the request still arrives before the device goes.
  auto reset = [&](const std::string& tty) {
    SimLink host((root / "dev" / tty).string());
    EXPECT_EQ(host.Connect(), (std::pair<uint8_t, uint16_t>{1, 0x0100})) << tty;
    EXPECT_EQ(SimLink::Outcome([&] {
                host.Request(6);
                host.link->Transact();
              }),
              "ok")
        << tty;
  };
  // Takes one event from the process per call, so the calls have to stand in the order the devices
  // leave and return. A failed ASSERT in here leaves only the lambda; the test itself runs on.
  auto expectEvent = [&](const std::string& location, const std::string& tty, bool gone) {
    const auto event = sim.NextEvent();
    ASSERT_TRUE(event) << "no event for " << location;
    EXPECT_EQ(event->location, location);
    EXPECT_EQ(event->tty, tty);
    EXPECT_EQ(event->Gone(), gone);
    if (!gone) {
      EXPECT_EQ(fs::read_symlink(root / "dev" / tty), event->pty);
    }
  };

  reset("ttyACM0");
  expectEvent("1-1.1", "ttyACM0", true);
  EXPECT_EQ(TtyNames(root), (std::vector<std::string>{"ttyACM1", "ttyACM2"}));

  reset("ttyACM1");
  expectEvent("1-1.2", "ttyACM1", true);
  // Numbers 0 and 1 are free: device 2 takes 0, the name device 1 had.
  expectEvent("1-1.2", "ttyACM0", false);
  EXPECT_EQ(LocationOf(root, "ttyACM0"), "1-1.2");
  {
    SimLink host((root / "dev" / "ttyACM0").string());
    EXPECT_EQ(host.Connect(), (std::pair<uint8_t, uint16_t>{9, 0x0100}));
    // Type and number have changed, but the mark is still that of port 2: the settings belong to
    // the place, not to the tty name.
    EXPECT_EQ(SettingsMark(host), (SimLink::Bytes{'L', 2}));
  }

  // At this point device 2 holds number 0 and device 1 is away. Once device 3 gives up 2, numbers
  // 1 and 2 are free, and it returns as ttyACM1.
  reset("ttyACM2");
  expectEvent("1-1.3", "ttyACM2", true);
  expectEvent("1-1.3", "ttyACM1", false);
  EXPECT_EQ(LocationOf(root, "ttyACM1"), "1-1.3");
  EXPECT_EQ(TtyNames(root), (std::vector<std::string>{"ttyACM0", "ttyACM1"}));
  {
    SimLink host((root / "dev" / "ttyACM1").string());
    EXPECT_EQ(SettingsMark(host), (SimLink::Bytes{'L', 3}));
  }

  // Stopped while a device is away: nothing of the tree is left.
  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_FALSE(fs::exists(root));
}

// Started with its input at an end, the emulator builds the tree, says so and removes it.
TEST(SimLine, PrintsEachDeviceAndTheEnvironment) {
  TempDir dir;
  const fs::path root = dir.path() / "line";
  const auto result = RunProcess(CORVANE_SIM_PATH, {"--line", "2", "--root", root.string()});
  EXPECT_EQ(result.status, 0) << result.err;
  std::vector<std::string> lines;
  // Each step takes the text from `at` to the next newline and goes on behind it. Text without a
  // closing newline is dropped, so the count of three also fails if the environment line lacks its
  // own.
  for (size_t at = 0, end; (end = result.out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(result.out.substr(at, end - at));
  ASSERT_EQ(lines.size(), 3u) << result.out;
  // rfind with position 0 can match only at the start, which makes this a prefix test; the number
  // of the terminal behind it can differ from run to run.
  EXPECT_EQ(lines[0].rfind("1-1.1 ttyACM0 /dev/pts/", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("1-1.2 ttyACM1 /dev/pts/", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2],
            "CORVANE_SYSFS_ROOT=" + root.string() + " CORVANE_DEV_ROOT=" + (root / "dev").string());
  EXPECT_FALSE(fs::exists(root));
}

TEST(SimLine, RefusesWhatDoesNotMakeALine) {
  TempDir dir;
  const std::string root = (dir.path() / "line").string();
  const std::string own = (dir.path() / "own").string();
  fs::create_directories(own);
  std::ofstream(own + "/notes.txt") << "mine";
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--line", "0", "--root", root}, "--line plays 1 to 32 devices"},
      {{"--line", "33", "--root", root}, "--line"},
      {{"--line", "2"}, "--line needs --root"},
      {{"--root", root}, "--root belongs to --line"},
      {{"--replug-ms", "100"}, "--replug-ms belongs to --line"},
      {{"--line", "2", "--root", root, "--link", (dir.path() / "l").string()}, "--link is for one"},
      {{"--line", "2", "--root", root, "--replug-after-reset", "100"}, "--replug-after-reset is"},
      {{"--line", "2", "--root", root, "--type", "3:5"}, "hub port of the line, 1 to 2"},
      {{"--type-after-reset", "1:4"}, "K:N is for a device of --line"},
      {{"--fault", "1:silent:cmd=5"}, "K:N is for a device of --line"},
      {{"--line", "2", "--root", root, "--fault", "3:silent:cmd=5"},
       "hub port of the line, 1 to 2"},
      {{"--type", "4", "--type", "5"}, "--type is given once"},
      {{"--line", "2", "--root", own}, "holds files of its own"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    const auto result = RunProcess(CORVANE_SIM_PATH, c.args);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_TRUE(result.out.empty()) << result.out;
  }
  EXPECT_FALSE(fs::exists(root));
  // The folder that held a file before the run is refused as a root and keeps its content.
  EXPECT_EQ(FileText(own + "/notes.txt"), "mine");
}

}  // namespace
}  // namespace corvane::testing
