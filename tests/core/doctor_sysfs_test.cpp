// The system checks behind `corvane-cli doctor`, on a fake sysfs, dev folder, /proc and udev
// database.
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
// open; ModemManager runs but udev tells it to leave the port alone; the rule is installed and
// did its work; no brltty; the user is in dialout; an ini file without port mappings.
class FakeSystem {
 public:
  // Tests start from this healthy state and then change single parts of it. The two lambdas below
  // capture `this`, so a FakeSystem must not be copied or moved: the copy's inputs would go on
  // reading the first object's members.
  FakeSystem() {
    inputs.sysfsRoot = tree.root();
    inputs.devRoot = rest.path() / "dev";
    inputs.procRoot = rest.path() / "proc";
    inputs.udevDataRoot = rest.path() / "run" / "udev" / "data";
    // Rule() writes to the second folder only. The first is never created, so the checks also have
    // to cope with a rule folder that does not exist.
    inputs.udevRuleFolders = {rest.path() / "etc" / "udev" / "rules.d",
                              rest.path() / "lib" / "udev" / "rules.d"};
    // `groups` are those of the running session, `configuredGroups` those the user has been given.
    // They differ when someone was added to a group after logging in, which one of the cases below
    // sets up.
    inputs.groups = {"dialout", "users"};
    inputs.configuredGroups = inputs.groups;
    // Answers with an errno value, 0 meaning that the port may be opened. The path is compared as
    // text, so deniedPath must be spelled just as the check spells it.
    inputs.accessError = [this](const std::string& path) {
      return path == deniedPath ? deniedError : 0;
    };
    // Gives the same answer for every device file. `fileMode` is read at the time of the call, so
    // a test may change it after construction.
    inputs.deviceFileMode = [this](const std::string&) { return fileMode; };
    inputs.iniFile = (rest.path() / "corvane-cli.ini").string();
    SysfsTree::Write(inputs.iniFile, "[Main]\r\n");

    // The numbers tie the port to its udev record: 166:0 here belongs to the record c166:0 below,
    // "c" standing for a character device.
    Device("1-1", "Caldervonite Bootloader", "ttyACM0", "166:0");
    // In udev's database an "E:" line holds a property and a "G:" line a tag. The property keeps
    // ModemManager away; the tag uaccess gives the user at the seat access to the port.
    Udev("c166:0", "E:ID_VENDOR_ID=04d8\nE:ID_MM_DEVICE_IGNORE=1\nG:seat\nG:uaccess\n");
    Process("1", "systemd");
    Process("812", "ModemManager");
    Rule("60-corvane.rules");
  }

  // Adds a USB device with one tty below its interface folder, so "1-2" gets "1-2:1.0", and an
  // empty file in the dev folder. `numbers` is major:minor and must fit the record given to
  // Udev().
  void Device(const std::string& usb, const std::string& product, const std::string& tty,
              const std::string& numbers) {
    const fs::path dir = tree.UsbDevice(usb, "04d8", "000a", product);
    tree.Tty(tty, dir / (usb + ":1.0"), numbers);
    SysfsTree::Write(inputs.devRoot / tty, "");
  }
  // Cases call this again for c166:0 and count on the new text replacing the whole old record, so
  // that a line left out is really gone.
  void Udev(const std::string& record, const std::string& text) {
    SysfsTree::Write(inputs.udevDataRoot / record, text);
  }
  void Process(const std::string& pid, const std::string& comm) {
    // The line break is there because the kernel ends the content of `comm` with one; the name has
    // to be recognised without it.
    SysfsTree::Write(inputs.procRoot / pid / "comm", comm + "\n");
  }
  // Process `pid` has `target` open as its descriptor `fd`.
  void Opened(const std::string& pid, const std::string& fd, const fs::path& target) {
    // Creates no `comm` file, so without a call of Process() for the same pid the process has open
    // files but no name.
    fs::create_directories(inputs.procRoot / pid / "fd");
    // The target need not exist, but the link must be new: create_symlink() throws if this pid
    // already has that descriptor.
    fs::create_symlink(target, inputs.procRoot / pid / "fd" / fd);
  }
  void Rule(const std::string& name) {
    SysfsTree::Write(rest.path() / "lib" / "udev" / "rules.d" / name, "");
  }
  // Follows inputs.devRoot, so the result changes if a test moves the dev folder.
  std::string Port() const { return (inputs.devRoot / "ttyACM0").string(); }

  // Inputs and table are read on each call, so changes made up to this point count.
  std::vector<SystemFinding> Check() const { return CheckSystem(inputs, table); }

  SysfsTree tree;
  // Has to stay above devNames, whose initializer calls rest.path(); members are constructed in
  // the order of their declaration.
  TempDir rest;  // dev, /proc, /run/udev/data, the rule folders and the ini file
  // The port numbers name the fake dev folder's ttys, as they do for an emulated line.
  ScopedEnvironment devNames{"CORVANE_DEV_ROOT", (rest.path() / "dev").string()};
  SystemCheckInputs inputs;
  // Starts without mappings of its own; the cases add theirs with Map().
  PortTable table;
  // The one path that accessError refuses, with deniedError as the reason. Other paths are
  // reported as open to this user.
  std::string deniedPath;
  int deniedError = EACCES;
  // Matches what the rule is expected to set, GROUP="dialout" and MODE="0660", so by default
  // neither is reported as missing.
  std::optional<DeviceFileMode> fileMode = DeviceFileMode{"dialout", 0660};
};

std::string Listing(const std::vector<SystemFinding>& findings) {
  // Indexed by the value of FindingKind, so the order must be that of the enum. A test below
  // searches for "PROBLEM " in front of a text and depends on it.
  static const char* const kNames[] = {"PROBLEM", "note", "ok"};
  std::string text;
  // The parentheses make a std::string first; without them two C strings would be added, which
  // does not compile.
  for (const auto& f : findings) text += kNames[static_cast<int>(f.kind)] + (" " + f.text) + "\n";
  return text;
}

// `text` with "{dev}" and "{ini}" put in place by the fake system's.
std::string Expand(std::string text, const FakeSystem& system) {
  // Only the first pair has to name its type; the list's element type is deduced from it.
  for (const auto& [key, value] :
       {std::pair<std::string, std::string>{"{dev}", system.inputs.devRoot.string()},
        {"{ini}", system.inputs.iniFile}}) {
    // Searches from the start after each replacement, so a placeholder used twice, as in the COMn
    // line, is replaced twice. The loop ends only because no value contains its own key.
    for (size_t at; (at = text.find(key)) != std::string::npos;)
      text.replace(at, key.size(), value);
  }
  return text;
}

TEST(SystemCheckTest, AHealthySystemHasOnlyOkLines) {
  FakeSystem system;
  const auto findings = system.Check();
  const std::string listing = Listing(findings);
  // Puts the whole listing into the failure message, as a single kind would not tell which check
  // went wrong.
  for (const auto& f : findings) EXPECT_EQ(f.kind, FindingKind::Ok) << listing;
  for (const std::string& line :
       {"The device \"Caldervonite Bootloader\" is attached: port " + system.Port() + " (COM1).",
        "ModemManager is running but leaves " + system.Port() + " alone",
        "The udev rule applies to " + system.Port() + "."}) {
    EXPECT_NE(listing.find(line), std::string::npos) << line << "\n" << listing;
  }
}

// With CORVANE_SYSFS_ROOT and CORVANE_DEV_ROOT the checks look at an emulated line's tree: its
// devices, and their device files under its dev folder (named, and asked about, there). udev
// knows nothing of them, and is not asked about a real tty of the same name.
TEST(SystemCheckTest, TheRootsInTheEnvironmentAreLookedAt) {
  // FakeSystem sets CORVANE_DEV_ROOT itself. It must come before `devices`, which overrides that
  // value and, being destroyed first, ends its override before the fake system goes away.
  FakeSystem system;
  TempDir dev;
  const ScopedEnvironment sysfs("CORVANE_SYSFS_ROOT", system.tree.root().string());
  const ScopedEnvironment devices("CORVANE_DEV_ROOT", dev.path().string());
  // Has to be built while both variables are set, as the roots are taken from them.
  const SystemCheckInputs own = SystemCheckInputsOfThisProcess();
  EXPECT_EQ(own.sysfsRoot, system.tree.root());
  EXPECT_EQ(own.devRoot, dev.path());
  // Calling an empty std::function throws, so the test stops here if there is none.
  ASSERT_TRUE(own.udevProperties);
  EXPECT_EQ(own.udevProperties("ttyACM0"), std::nullopt);

  // The new dev folder is empty. The port is still expected as COM1, since the number follows
  // CORVANE_DEV_ROOT, and accessError answers for the file that is not there.
  system.inputs.devRoot = dev.path();
  const std::string port = (dev.path() / "ttyACM0").string();
  // Refusing just this path shows which one was asked about: a question about /dev/ttyACM0 would
  // be answered with 0 and give no problem.
  system.deniedPath = port;
  const std::string listing = Listing(system.Check());
  EXPECT_NE(listing.find("attached: port " + port + " (COM1)."), std::string::npos) << listing;
  EXPECT_NE(listing.find("PROBLEM This user may not open " + port), std::string::npos) << listing;
}

// Each case changes a fresh healthy system and names one line that must result, with its kind. The
// helpers below are captured by reference, so they have to outlive the table.
TEST(SystemCheckTest, EachFindingHasItsKindAndSaysWhatToDo) {
  TempDir elsewhere;
  const std::string regular = (elsewhere.path() / "pts7").string();
  SysfsTree::Write(regular, "");
  const std::string missing = (elsewhere.path() / "gone").string();
  // The device's own folder stays in the tree; without `class` the port can no longer be found,
  // and that counts as no device.
  const auto noDevice = [](FakeSystem& s) { fs::remove_all(s.inputs.sysfsRoot / "class"); };
  const auto noRule = [](FakeSystem& s) {
    fs::remove(s.rest.path() / "lib/udev/rules.d/60-corvane.rules");
  };
  const auto noModemManager = [](FakeSystem& s) { fs::remove_all(s.inputs.procRoot / "812"); };
  // Leaves deniedError at EACCES, which is where "Permission denied" in the expected lines comes
  // from.
  const auto denied = [](FakeSystem& s) { s.deniedPath = s.Port(); };
  const auto outOfDialout = [](FakeSystem& s) {
    // Takes dialout out of both lists. Changing `groups` alone would mean a user who has joined
    // but not logged in again, which is a different finding.
    s.inputs.groups = s.inputs.configuredGroups = {"users"};
  };
  using Kind = FindingKind;

  struct Case {
    const char* what;
    std::function<void(FakeSystem&)> change;
    Kind kind;         // the kind of the line
    std::string line;  // a piece of the line that tells it ("{dev}", "{ini}": the fake's)
  };
  const Case cases[] = {
      // The device and its port.
      {"no device", noDevice, Kind::Problem,
       "No USB device 04d8:000a found: connect the device with a USB cable"},
      {"a second device's port has no COM number",
       [](FakeSystem& s) {
         // ttyACM0 is COM1, but ttyACM16 lies beyond the ports that have a number by default, so
         // it needs a mapping.
         s.Device("1-2", "Caldervonite Bootloader", "ttyACM16", "166:16");
         // Without this record, which fits the numbers 166:16, the second port would also raise
         // findings about udev and ModemManager.
         s.Udev("c166:16", "E:ID_MM_DEVICE_IGNORE=1\nG:uaccess\n");
       },
       Kind::Problem,
       "its port {dev}/ttyACM16 has no COM number: add a line COMn={dev}/ttyACM16 with a free "
       "number n to the section [Ports] of {ini}."},
      {"permission denied", denied, Kind::Problem,
       "This user may not open {dev}/ttyACM0 (Permission denied): install the package corvane"},
      {"permission denied names the group fix", denied, Kind::Problem,
       "sudo usermod -aG dialout $USER"},
      {"the device file is missing",
       [](FakeSystem& s) {
         s.deniedPath = s.Port();
         // The file is still in the dev folder; the finding comes from the error code alone.
         s.deniedError = ENOENT;
       },
       Kind::Problem, "The device file {dev}/ttyACM0 is missing although the system sees"},
      {"another program has the port open",
       [](FakeSystem& s) {
         s.Process("4242", "minicom");
         // Descriptor 0 leads elsewhere, so the check has to look past a process's first open file
         // to find the port at descriptor 3.
         s.Opened("4242", "0", "/dev/pts/3");
         s.Opened("4242", "3", s.Port());
       },
       Kind::Problem,
       "The port {dev}/ttyACM0 is held open by minicom (pid 4242): close that "
       "program."},
      {"a port that is a link is found open as what it leads to",
       [](FakeSystem& s) {
         // The descriptor names the terminal, not the link, as /proc shows the resolved file.
         // Comparing the port's path as text would miss it, so the link has to be followed first.
         const fs::path terminal = s.rest.path() / "pts" / "0";
         SysfsTree::Write(terminal, "");
         // The constructor has made a plain file of this name, and create_symlink() fails while it
         // exists.
         fs::remove(s.Port());
         fs::create_symlink(terminal, s.Port());
         s.Process("4242", "picocom");
         s.Opened("4242", "3", terminal);
       },
       Kind::Problem, "The port {dev}/ttyACM0 is held open by picocom (pid 4242)"},
      {"the emulator's own end of its terminal is no program in the way",
       [](FakeSystem& s) {
         // Has the port open just as minicom does above, but this name is let through. The loop at
         // the end also makes sure that no "held open" problem appears.
         s.Process("4246", "corvane-sim");
         s.Opened("4246", "5", s.Port());
       },
       Kind::Ok, "This user may open {dev}/ttyACM0."},
      {"processes that end while being looked at are passed by",
       [](FakeSystem& s) {
         s.Opened("4243", "3", s.Port());                          // gone before its name was read
         SysfsTree::Write(s.inputs.procRoot / "4244" / "fd", "");  // no folder to list
         // This descriptor leads to a path that does not exist, so following it fails and must not
         // end the whole check.
         s.Opened("4245", "3", s.inputs.procRoot / "4245" / "gone");
       },
       Kind::Ok, "This user may open {dev}/ttyACM0."},
      // ModemManager.
      {"ModemManager not told to leave the port alone",
       [](FakeSystem& s) { s.Udev("c166:0", "E:ID_VENDOR_ID=04d8\nG:uaccess\n"); }, Kind::Problem,
       "ModemManager is running and may open {dev}/ttyACM0"},
      {"ModemManager with no udev record of the port",
       [](FakeSystem& s) { fs::remove(s.inputs.udevDataRoot / "c166:0"); }, Kind::Problem,
       "ModemManager is running and may open {dev}/ttyACM0"},
      {"no ModemManager, no udev record",
       [&](FakeSystem& s) {
         noModemManager(s);
         fs::remove(s.inputs.udevDataRoot / "c166:0");
       },
       Kind::Ok, "ModemManager is not running."},
      {"no ModemManager, and udev cannot tell whether the rule applies",
       [&](FakeSystem& s) {
         // The same system as in the case before, seen through another line: without a record the
         // effect of the rule is unknown, which is a note and not a problem.
         noModemManager(s);
         fs::remove(s.inputs.udevDataRoot / "c166:0");
       },
       Kind::Note, "udev has no record of {dev}/ttyACM0"},
      {"a process named otherwise is not ModemManager",
       [&](FakeSystem& s) {
         noModemManager(s);
         // "self" is no process number, so its name must not count. The next line has a number but
         // a longer name, so a match on the beginning alone would be wrong.
         s.Process("self", "ModemManager");
         s.Process("900", "ModemManagerX");
       },
       Kind::Ok, "ModemManager is not running."},
      {"ModemManager with no device to take", noDevice, Kind::Note,
       "ModemManager is running: it opens every new USB serial port"},
      // brltty.
      {"brltty runs", [](FakeSystem& s) { s.Process("77", "brltty"); }, Kind::Note,
       "brltty (the braille display service) is running"},
      {"brltty runs: what to do", [](FakeSystem& s) { s.Process("77", "brltty"); }, Kind::Note,
       "Unless you use a braille display: sudo apt remove brltty."},
      {"brltty's rule is installed", [](FakeSystem& s) { s.Rule("85-brltty.rules"); }, Kind::Note,
       "85-brltty.rules starts it for USB serial adapters"},
      {"no brltty", [](FakeSystem&) {}, Kind::Ok,
       "brltty is neither running nor installed with a udev rule."},
      // The udev rule: installed or not, and whether it did its work.
      {"the rule is missing and this user cannot open the port",
       [&](FakeSystem& s) {
         // The missing rule is a problem only together with the refused port. The next two cases,
         // with an open port and with no device, expect a note.
         noRule(s);
         denied(s);
       },
       Kind::Problem, "The udev rule 60-corvane.rules is not installed."},
      {"the rule is missing but the port is fine", noRule, Kind::Note,
       "The udev rule 60-corvane.rules is not installed. It lets the user at this computer"},
      {"the rule is missing and no device is attached",
       [&](FakeSystem& s) {
         noRule(s);
         noDevice(s);
       },
       Kind::Note, "The udev rule 60-corvane.rules is not installed"},
      {"the rule did not tell ModemManager, which runs",
       [](FakeSystem& s) { s.Udev("c166:0", "G:uaccess\n"); }, Kind::Problem,
       "The udev rule does not apply to {dev}/ttyACM0: ENV{ID_MM_DEVICE_IGNORE}=\"1\" missing."},
      {"the rule did not tell ModemManager, which does not run",
       [&](FakeSystem& s) {
         // How serious the missing property is depends on ModemManager: a problem while it runs,
         // as in the case before, and only a note when it does not.
         noModemManager(s);
         s.Udev("c166:0", "G:uaccess\n");
       },
       Kind::Note,
       "The udev rule does not apply to {dev}/ttyACM0: ENV{ID_MM_DEVICE_IGNORE}=\"1\" missing."},
      {"no seat access, group or mode, and this user cannot open the port",
       [&](FakeSystem& s) {
         denied(s);
         // Keeps the ModemManager property but drops uaccess. With the mode below, three parts of
         // the rule are missing, and the expected line lists them in order without the property.
         s.Udev("c166:0", "E:ID_MM_DEVICE_IGNORE=1\nG:seat\n");
         s.fileMode = DeviceFileMode{"root", 0600};
       },
       Kind::Problem,
       "The udev rule does not apply to {dev}/ttyACM0: TAG+=\"uaccess\", GROUP=\"dialout\" (the "
       "group is root), MODE=\"0660\" (the mode is 0600) missing. Replug the device"},
      {"udevadm's properties come before the database",
       [](FakeSystem& s) {
         // With the database record gone, only udevProperties can supply the answer. Its format
         // differs: properties have no "E:" in front, and the tags stand between colons in TAGS.
         fs::remove(s.inputs.udevDataRoot / "c166:0");
         s.inputs.udevProperties = [](const std::string& name) -> std::optional<std::string> {
           if (name != "ttyACM0") return std::nullopt;
           return "DEVNAME=/dev/ttyACM0\nID_MM_DEVICE_IGNORE=1\nTAGS=:seat:uaccess:\n";
         };
       },
       Kind::Ok, "The udev rule applies to {dev}/ttyACM0."},
      {"without udevadm the database is read",
       [](FakeSystem& s) {
         // No answer from udevadm is not the same as no record: the constructor's record c166:0 is
         // then used, and the rule still counts as applied.
         s.inputs.udevProperties = [](const std::string&) { return std::nullopt; };
       },
       Kind::Ok, "The udev rule applies to {dev}/ttyACM0."},
      // The groups.
      {"joined dialout but the session is older",
       [](FakeSystem& s) { s.inputs.groups = {"users"}; }, Kind::Problem,
       "You were added to the group dialout, but this session began before that"},
      {"not in dialout and no access",
       [&](FakeSystem& s) {
         // Being outside dialout is a problem when the port is refused, and also when no device is
         // there to try. If the port opens anyway, as in the next case, it is a note.
         outOfDialout(s);
         denied(s);
       },
       Kind::Problem, "You are not in the group dialout: sudo usermod -aG dialout $USER"},
      {"not in dialout, but the seat's access is there", outOfDialout, Kind::Note,
       "You are not in the group dialout; the udev rule gives you the port"},
      {"not in dialout, no device to tell",
       [&](FakeSystem& s) {
         outOfDialout(s);
         noDevice(s);
       },
       Kind::Problem, "You are not in the group dialout: sudo usermod"},
      {"root needs no group",
       [](FakeSystem& s) {
         // Root is not in dialout here either, so superUser has to be looked at before the groups.
         s.inputs.groups = s.inputs.configuredGroups = {"root"};
         s.inputs.superUser = true;
       },
       Kind::Ok, "Running as root"},
      // The ini file's port mappings.
      {"no ini file maps nothing", [](FakeSystem& s) { fs::remove(s.inputs.iniFile); }, Kind::Note,
       "The ini file {ini} does not exist, so no port is remapped"},
      {"an ini file without mappings", [](FakeSystem&) {}, Kind::Ok,
       "No port is remapped ({ini} has no section [Ports])"},
      {"a mapping names the device's port", [](FakeSystem& s) { s.table.Map(4, s.Port()); },
       Kind::Ok,
       "[Ports] COM4={dev}/ttyACM0: the port of the attached device \"Caldervonite "
       "Bootloader\"."},
      {"a mapping names another device file", [](FakeSystem& s) { s.table.Map(6, "/dev/null"); },
       Kind::Note, "[Ports] COM6=/dev/null: a device file, but not the port of a device"},
      {"a mapping names a file that is no device", [&](FakeSystem& s) { s.table.Map(5, regular); },
       Kind::Problem,
       "[Ports] COM5=" + regular + ": not a device file; correct or remove this line in {ini}."},
      {"a mapping points nowhere", [&](FakeSystem& s) { s.table.Map(7, missing); }, Kind::Problem,
       "[Ports] COM7=" + missing +
           ": there is no such file; correct or remove this line in "
           "{ini}."},
  };
  for (const Case& c : cases) {
    // A new system for each case, so that no change carries over to the next one.
    FakeSystem system;
    c.change(system);
    // Expanded after the change, so the placeholders get the paths that Check() is about to use.
    const std::string line = Expand(c.line, system);
    const auto findings = system.Check();
    const std::string listing = Listing(findings);
    bool found = false;
    for (const auto& f : findings) {
      // The piece may occur in several findings, and each of them must have the expected kind. It
      // therefore has to be specific enough not to match a line about something else.
      if (f.text.find(line) == std::string::npos) continue;
      found = true;
      EXPECT_EQ(f.kind, c.kind) << c.what << "\n" << listing;
    }
    EXPECT_TRUE(found) << c.what << "\n" << line << "\n" << listing;
    // A case without a problem adds none anywhere (but the missing device's own, where the case
    // takes the device away); the exit status depends on that.
    if (c.kind != Kind::Problem) {
      for (const auto& f : findings) {
        // Cases that take the device away but expect a note, such as the one with the rule missing
        // and no device attached, would otherwise fail on this problem, which they cause on
        // purpose.
        if (f.text.starts_with("No USB device 04d8:000a found")) continue;
        EXPECT_NE(f.kind, Kind::Problem) << c.what << "\n" << listing;
      }
    }
  }
}

}  // namespace
}  // namespace corvane::testing
