// The system checks behind `corvane-cli doctor`, on a fake sysfs, /proc and udev database.
#include <errno.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/port_table.h"
#include "platform/system_check.h"
#include "support/scoped_environment.h"
#include "support/sysfs_tree.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

// A machine where everything is in order: the device on ttyACM0 (COM1), which this user may
// open; ModemManager runs but udev tells it to leave the port alone; the rule is installed;
// the user is in dialout; no port mappings.
class FakeSystem {
 public:
  FakeSystem() {
    inputs.sysfsRoot = tree.root();
    inputs.procRoot = rest.path() / "proc";
    inputs.udevDataRoot = rest.path() / "run" / "udev" / "data";
    inputs.udevRuleFolders = {rest.path() / "etc" / "udev" / "rules.d",
                              rest.path() / "lib" / "udev" / "rules.d"};
    inputs.groups = {"dialout", "users"};
    inputs.configuredGroups = inputs.groups;
    inputs.accessError = [this](const std::string& path) {
      return path == deniedPath ? deniedError : 0;
    };
    inputs.iniFile = "/home/user/.config/corvane/corvane.ini";

    Device("1-1", "Caldervonite Bootloader", "ttyACM0", "166:0");
    Udev("c166:0", "E:ID_VENDOR_ID=04d8\nE:ID_MM_DEVICE_IGNORE=1\n");
    Process("1", "systemd");
    Process("812", "ModemManager");
    SysfsTree::Write(rest.path() / "lib" / "udev" / "rules.d" / "60-corvane.rules", "");
  }

  void Device(const std::string& usb, const std::string& product, const std::string& tty,
              const std::string& numbers) {
    const fs::path dir = tree.UsbDevice(usb, "04d8", "000a", product);
    tree.Tty(tty, dir / (usb + ":1.0"), numbers);
  }
  void Udev(const std::string& record, const std::string& text) {
    SysfsTree::Write(inputs.udevDataRoot / record, text);
  }
  void Process(const std::string& pid, const std::string& comm) {
    SysfsTree::Write(inputs.procRoot / pid / "comm", comm + "\n");
  }

  std::vector<SystemFinding> Check() const { return CheckSystem(inputs, table); }

  SysfsTree tree;
  TempDir rest;  // /proc, /run/udev/data and the rule folders
  SystemCheckInputs inputs;
  PortTable table;
  std::string deniedPath;
  int deniedError = EACCES;
};

std::string Listing(const std::vector<SystemFinding>& findings) {
  std::string text;
  for (const auto& f : findings) text += (f.problem ? "PROBLEM " : "ok ") + f.text + "\n";
  return text;
}

TEST(SystemCheckTest, AHealthySystemHasNoProblem) {
  FakeSystem system;
  const auto findings = system.Check();
  const std::string listing = Listing(findings);
  for (const auto& f : findings) EXPECT_FALSE(f.problem) << listing;
  EXPECT_NE(listing.find("Устройство «Caldervonite Bootloader» подключено: порт /dev/ttyACM0 "
                         "(COM1)."),
            std::string::npos)
      << listing;
  EXPECT_NE(listing.find("оставляет /dev/ttyACM0 в покое"), std::string::npos) << listing;
}

// With CORVANE_SYSFS_ROOT and CORVANE_DEV_ROOT the checks look at an emulated line's tree: its
// devices, and their device files under its dev folder (named, and asked about, there).
TEST(SystemCheckTest, TheRootsInTheEnvironmentAreLookedAt) {
  FakeSystem system;
  TempDir dev;
  const ScopedEnvironment sysfs("CORVANE_SYSFS_ROOT", system.tree.root().string());
  const ScopedEnvironment devices("CORVANE_DEV_ROOT", dev.path().string());
  const SystemCheckInputs own = SystemCheckInputsOfThisProcess();
  EXPECT_EQ(own.sysfsRoot, system.tree.root());
  EXPECT_EQ(own.devRoot, dev.path());

  system.inputs.devRoot = dev.path();
  const std::string port = (dev.path() / "ttyACM0").string();
  system.deniedPath = port;
  const std::string listing = Listing(system.Check());
  EXPECT_NE(listing.find("подключено: порт " + port + " (COM1)."), std::string::npos) << listing;
  EXPECT_NE(listing.find("PROBLEM Нет доступа к " + port), std::string::npos) << listing;
}

TEST(SystemCheckTest, EachProblemIsReportedWithWhatToDo) {
  TempDir elsewhere;
  const std::string existing = (elsewhere.path() / "pts7").string();
  SysfsTree::Write(existing, "");
  const std::string missing = (elsewhere.path() / "gone").string();

  struct Case {
    const char* what;
    std::function<void(FakeSystem&)> change;
    bool problem;      // whether the line is a problem
    std::string line;  // a piece of the line that tells it
  };
  const Case cases[] = {
      {"no device", [](FakeSystem& s) { fs::remove_all(s.inputs.sysfsRoot / "class"); }, true,
       "Устройство USB 04d8:000a не найдено: подключите МК"},
      {"a second device's port has no COM number",
       [](FakeSystem& s) {
         s.Device("1-2", "Caldervonite Bootloader", "ttyACM16", "166:16");
         s.Udev("c166:16", "E:ID_MM_DEVICE_IGNORE=1\n");
       },
       true,
       "у порта /dev/ttyACM16 нет номера COM: добавьте в раздел [Ports] файла "
       "/home/user/.config/corvane/corvane.ini строку COMn=/dev/ttyACM16"},
      {"permission denied", [](FakeSystem& s) { s.deniedPath = "/dev/ttyACM0"; }, true,
       "Нет доступа к /dev/ttyACM0 (Permission denied): установите пакет corvane"},
      {"permission denied names the group fix",
       [](FakeSystem& s) { s.deniedPath = "/dev/ttyACM0"; }, true,
       "sudo usermod -aG dialout $USER"},
      {"the device file is missing",
       [](FakeSystem& s) {
         s.deniedPath = "/dev/ttyACM0";
         s.deniedError = ENOENT;
       },
       true, "Файла /dev/ttyACM0 нет, хотя система видит устройство"},
      {"another program has the port open",
       [](FakeSystem& s) {
         s.Process("4242", "minicom");
         fs::create_directories(s.inputs.procRoot / "4242" / "fd");
         fs::create_symlink("/dev/pts/3", s.inputs.procRoot / "4242" / "fd" / "0");
         fs::create_symlink("/dev/ttyACM0", s.inputs.procRoot / "4242" / "fd" / "3");
       },
       true, "Порт /dev/ttyACM0 занят программой minicom (pid 4242): закройте её."},
      {"ModemManager not told to leave the port alone",
       [](FakeSystem& s) { s.Udev("c166:0", "E:ID_VENDOR_ID=04d8\n"); }, true,
       "ModemManager запущен и может открыть /dev/ttyACM0"},
      {"ModemManager with no udev record of the port",
       [](FakeSystem& s) { fs::remove(s.inputs.udevDataRoot / "c166:0"); }, true,
       "ModemManager запущен и может открыть /dev/ttyACM0"},
      {"no ModemManager, no udev record",
       [](FakeSystem& s) {
         fs::remove_all(s.inputs.procRoot / "812");
         fs::remove(s.inputs.udevDataRoot / "c166:0");
       },
       false, "ModemManager не запущен."},
      {"a process named otherwise is not ModemManager",
       [](FakeSystem& s) {
         fs::remove_all(s.inputs.procRoot / "812");
         s.Process("self", "ModemManager");
         s.Process("900", "ModemManagerX");
         fs::remove(s.inputs.udevDataRoot / "c166:0");
       },
       false, "ModemManager не запущен."},
      {"the rule is missing while ModemManager would take the port",
       [](FakeSystem& s) {
         fs::remove_all(s.rest.path() / "lib");
         s.Udev("c166:0", "\n");
       },
       true, "Правило udev 60-corvane.rules не установлено"},
      {"the rule is missing but the port is fine",
       [](FakeSystem& s) { fs::remove_all(s.rest.path() / "lib"); }, false,
       "Правило udev 60-corvane.rules не установлено"},
      {"joined dialout but the session is older",
       [](FakeSystem& s) { s.inputs.groups = {"users"}; }, true,
       "Вы добавлены в группу dialout, но этот сеанс начат раньше"},
      {"not in dialout and no access",
       [](FakeSystem& s) {
         s.inputs.groups = s.inputs.configuredGroups = {"users"};
         s.deniedPath = "/dev/ttyACM0";
       },
       true, "Вы не в группе dialout: sudo usermod -aG dialout $USER"},
      {"not in dialout, but the seat's access is there",
       [](FakeSystem& s) { s.inputs.groups = s.inputs.configuredGroups = {"users"}; }, false,
       "Вы не в группе dialout; доступ к порту даёт правило udev"},
      {"not in dialout, no device to tell",
       [](FakeSystem& s) {
         s.inputs.groups = s.inputs.configuredGroups = {"users"};
         fs::remove_all(s.inputs.sysfsRoot / "class");
       },
       true, "Вы не в группе dialout: sudo usermod"},
      {"root needs no group",
       [](FakeSystem& s) {
         s.inputs.groups = s.inputs.configuredGroups = {"root"};
         s.inputs.superUser = true;
       },
       false, "запущена от root"},
      {"a mapped path that exists", [&](FakeSystem& s) { s.table.Map(5, existing); }, false,
       "[Ports] COM5=" + existing + ": есть."},
      {"a mapped path that is gone", [&](FakeSystem& s) { s.table.Map(7, missing); }, true,
       "[Ports] COM7=" + missing +
           ": такого файла нет; исправьте или удалите эту строку в "
           "/home/user/.config/corvane/corvane.ini"},
  };
  for (const Case& c : cases) {
    FakeSystem system;
    c.change(system);
    const auto findings = system.Check();
    const std::string listing = Listing(findings);
    bool found = false;
    for (const auto& f : findings) {
      if (f.text.find(c.line) == std::string::npos) continue;
      found = true;
      EXPECT_EQ(f.problem, c.problem) << c.what << "\n" << listing;
    }
    EXPECT_TRUE(found) << c.what << "\n" << listing;
    // A fine case adds no problem anywhere; the exit status depends on that.
    if (!c.problem) {
      for (const auto& f : findings) EXPECT_FALSE(f.problem) << c.what << "\n" << listing;
    }
  }
}

}  // namespace
}  // namespace corvane::testing
