// The line emulator's pieces in-process: the ttyACM numbers it gives out, the sysfs and /dev
// tree it builds (read back with the product's own sysfs reader) and the settings that tell
// its devices apart.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/line_settings.h"
#include "device/line_tree.h"
#include "device/sample_settings.h"
#include "device/tty_numbers.h"
#include "platform/port_table.h"
#include "platform/posix/device_ttys.h"
#include "platform/posix/sysfs_device_list.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using sim::LineTree;
using sim::TtyNumbers;

// Each step takes a number (+) or gives one back (-N); what the takes got, in order.
std::vector<unsigned> Takes(const std::vector<int>& steps) {
  TtyNumbers numbers;
  std::vector<unsigned> taken;
  for (int step : steps) {
    if (step == '+') {
      taken.push_back(numbers.Take());
    } else {
      numbers.Give(static_cast<unsigned>(-step));
    }
  }
  return taken;
}

TEST(LineTtyNumbers, TheLowestFreeNumberIsTaken) {
  constexpr int T = '+';
  const struct {
    const char* what;
    std::vector<int> steps;
    std::vector<unsigned> taken;
  } cases[] = {
      {"in order at the start", {T, T, T}, {0, 1, 2}},
      {"a freed number is taken again", {T, T, T, -1, T}, {0, 1, 2, 1}},
      {"the lower of two freed numbers first: names swap",
       {T, T, T, -1, -0, T, T},
       {0, 1, 2, 0, 1}},
      {"a gap below the highest", {T, T, T, -0, T, T}, {0, 1, 2, 0, 3}},
      {"a number nobody holds is ignored", {T, -5, T}, {0, 1}},
      {"every number back", {T, T, -1, -0, T}, {0, 1, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(Takes(c.steps), c.taken) << c.what;
}

// Where sysfs puts a tty's USB device: the folder holding idVendor nearest its interface.
std::string LocationOf(const fs::path& root, const std::string& tty) {
  fs::path dir = fs::canonical(root / "class" / "tty" / tty / "device");
  while (!fs::exists(dir / "idVendor") && dir != dir.root_path()) dir = dir.parent_path();
  return dir.filename().string();
}

std::vector<std::string> Names(const std::vector<DeviceTty>& ttys) {
  std::vector<std::string> names;
  for (const auto& tty : ttys) names.push_back(tty.name);
  return names;
}

TEST(LineTree, TheDeviceListReadsTheTtysAtTheirPlaces) {
  TempDir dir;
  const fs::path root = dir.path() / "line";
  {
    LineTree tree(root);
    tree.AddUsbDevice(1, "CVSIM01");
    tree.AddUsbDevice(2, "CVSIM02");
    tree.ShowTty(1, 0, "/dev/pts/71");
    tree.ShowTty(2, 1, "/dev/pts/72");

    const auto ttys = FindDeviceTtys(root);
    EXPECT_EQ(Names(ttys), (std::vector<std::string>{"ttyACM0", "ttyACM1"}));
    for (const auto& tty : ttys) EXPECT_EQ(tty.product, "Caldervonite Bootloader");
    EXPECT_EQ(LocationOf(root, "ttyACM0"), "1-1.1");
    EXPECT_EQ(LocationOf(root, "ttyACM1"), "1-1.2");
    EXPECT_EQ(FileText(root / "devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1.2/serial"),
              "CVSIM02\n");
    EXPECT_EQ(fs::read_symlink(root / "dev" / "ttyACM1"), "/dev/pts/72");
    PortTable table;
    EXPECT_EQ(CreateSysfsDeviceList(table, root)->Entries().size(), 2u);

    // Device 1 leaves and comes back under another number, at the same place.
    tree.HideTty(1, 0);
    EXPECT_EQ(Names(FindDeviceTtys(root)), (std::vector<std::string>{"ttyACM1"}));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "dev" / "ttyACM0")));
    tree.ShowTty(1, 2, "/dev/pts/73");
    EXPECT_EQ(Names(FindDeviceTtys(root)), (std::vector<std::string>{"ttyACM1", "ttyACM2"}));
    EXPECT_EQ(LocationOf(root, "ttyACM2"), "1-1.1");
    EXPECT_EQ(fs::read_symlink(root / "dev" / "ttyACM2"), "/dev/pts/73");
  }
  EXPECT_FALSE(fs::exists(root)) << "the root it made stays";
}

void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

// What is in `root` before the tree is made there, and whether the tree may be made.
TEST(LineTree, TakesOnlyAFolderWithNothingOfAUsers) {
  const struct {
    const char* what;
    void (*prepare)(const fs::path& root);
    bool taken;
    const char* kept;  // a file of the user's that must be there afterwards
  } cases[] = {
      {"an empty folder", [](const fs::path& root) { fs::create_directories(root); }, true, ""},
      {"a folder with a file of the user's",
       [](const fs::path& root) { Write(root / "notes.txt", "mine"); }, false, "notes.txt"},
      {"a file, not a folder", [](const fs::path& root) { Write(root, "mine"); }, false, ""},
      {"a tree left by an emulator that is gone",
       [](const fs::path& root) {
         Write(root / ".corvane-sim-line", "corvane-sim 999999999\n");
         Write(root / "class" / "tty" / "ttyACM0" / "dev", "166:0\n");
       },
       true, ""},
      {"a left tree with a file of the user's beside it",
       [](const fs::path& root) {
         Write(root / ".corvane-sim-line", "corvane-sim 999999999\n");
         Write(root / "keep.bin", "mine");
       },
       false, "keep.bin"},
      {"the tree of an emulator still running",
       [](const fs::path& root) {
         Write(root / ".corvane-sim-line", "corvane-sim " + std::to_string(getppid()) + "\n");
       },
       false, ".corvane-sim-line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path root = dir.path() / "line";
    c.prepare(root);
    try {
      LineTree tree(root);
      EXPECT_TRUE(c.taken);
      EXPECT_FALSE(fs::exists(root / "class" / "tty" / "ttyACM0")) << "the left tty stays";
      tree.Remove();
      EXPECT_TRUE(fs::is_directory(root)) << "a folder that was there goes";
      EXPECT_TRUE(fs::is_empty(root));
    } catch (const std::runtime_error& e) {
      EXPECT_FALSE(c.taken) << e.what();
      EXPECT_NE(std::string(e.what()).find(root.string()), std::string::npos) << e.what();
    }
    if (*c.kept) {
      EXPECT_TRUE(fs::exists(root / c.kept));
    }
  }
}

// The offsets where `b` differs from `a`.
std::vector<size_t> Changed(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  std::vector<size_t> changed;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] != b[i]) changed.push_back(i);
  }
  return changed;
}

TEST(LineSettings, EachDeviceMarksTheFirstBytesOfItsRegions) {
  const auto sample = sim::SampleSettings();
  const auto marked = sim::LineDeviceSettings(sample, 7);
  ASSERT_EQ(marked.size(), sample.size());
  std::vector<size_t> expected;
  for (const auto& region : sim::kSampleRegions) {
    expected.push_back(region.offset);
    expected.push_back(region.offset + 1u);
    EXPECT_EQ(marked[region.offset], 'L');
    EXPECT_EQ(marked[region.offset + 1u], 7);
  }
  EXPECT_EQ(Changed(sample, marked), expected);

  // Region 1 made too short to mark without its last 4 bytes, region 2 to run past the end.
  auto odd = sample;
  odd[36] = 200;  // offset 200, 5 bytes
  odd[37] = 0;
  odd[38] = 5;
  odd[39] = 0;
  odd[40] = 0xF0;  // offset 4080, 512 bytes as before
  odd[41] = 0x0F;
  EXPECT_EQ(Changed(odd, sim::LineDeviceSettings(odd, 3)),
            (std::vector<size_t>{1024, 1025, 3072, 3073}));
}

}  // namespace
}  // namespace corvane::testing
