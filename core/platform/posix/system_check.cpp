// The Linux system checks: sysfs for the device, access(2) for the rights (the port is never
// opened: opening a tty raises DTR), /proc for the programs that get in the way, udev for what
// the rule did to the port.
#include <errno.h>
#include <grp.h>
#include <pwd.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>

#include "base/format.h"
#include "platform/port_table.h"
#include "platform/posix/device_ttys.h"
#include "platform/posix/program_output.h"
#include "platform/posix/system_roots.h"
#include "platform/system_check.h"
#include "platform/translation.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr char kRuleName[] = "60-corvane.rules";
constexpr char kDialout[] = "dialout";
// Kept untranslated here; the checks pass it through Tr() when they build a finding, and the same
// goes for kInstallRule.
constexpr const char* kJoinDialout =
    TrNoop("sudo usermod -aG dialout $USER, then log out and log in again");
constexpr const char* kInstallRule = TrNoop(
    "install the package corvane (or copy packaging/60-corvane.rules to /etc/udev/rules.d/ "
    "and run sudo udevadm control --reload-rules), then replug the device");

// What CheckDevices learns about one attached tty. The later checks judge by these fields instead
// of asking the system again, so all of them must be filled before the port goes into the list.
struct DevicePort {
  DeviceTty tty;
  std::string path;  // /dev/ttyACM0
  bool accessible = false;
  // udev's properties of the port, KEY=VALUE a line; nullopt: udev has no record of it.
  std::optional<std::string> properties;
};

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// For messages: "/dev/ttyACM0 (COM1)" when the table gives the path number 1, the path alone when
// it gives none.
std::string PortName(const PortTable& table, const std::string& path) {
  const std::optional<int> number = table.NumberOf(path);
  return number ? path + " (COM" + std::to_string(*number) + ")" : path;
}

// The process folders under `procRoot` (those named by a number).
std::vector<fs::path> Processes(const fs::path& procRoot) {
  std::vector<fs::path> processes;
  std::error_code ec;
  // The error_code forms keep a missing or unreadable folder from throwing: the loop ends and the
  // processes found so far are returned, none at all if the folder could not be opened.
  for (fs::directory_iterator it(procRoot, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string pid = it->path().filename().string();
    const bool number = !pid.empty() && std::all_of(pid.begin(), pid.end(), [](char c) {
      return std::isdigit(static_cast<unsigned char>(c));
    });
    if (number) processes.push_back(it->path());
  }
  return processes;
}

// A process may end between the listing and the reading: then it has no name and is passed by.
std::optional<std::string> ProcessName(const fs::path& process) {
  return ReadSysfsAttribute(process / "comm");
}

// Compares the whole name with the process's comm, which the kernel cuts to 15 characters, so a
// longer `name` would never match. A process that ended meanwhile gives nullopt, which equals no
// name. Each call walks /proc again.
bool Runs(const fs::path& procRoot, const std::string& name) {
  const auto processes = Processes(procRoot);
  return std::any_of(processes.begin(), processes.end(),
                     [&name](const fs::path& process) { return ProcessName(process) == name; });
}

struct Holder {
  std::string name;
  std::string pid;
};

// The processes that have `device` open, as far as /proc lets this user see. /proc names the
// file a descriptor was opened on by its real path: a device path that is a link (an emulated
// line's) is looked for as what it leads to, too.
std::vector<Holder> Holders(const fs::path& procRoot, const fs::path& device) {
  std::error_code resolveError;
  // When this fails, resolveError is set and only the path as given is compared below.
  const fs::path resolved = fs::canonical(device, resolveError);
  std::vector<Holder> holders;
  for (const fs::path& process : Processes(procRoot)) {
    std::error_code ec;
    // The fd folder of another user's process usually cannot be read; `ec` then ends this loop at
    // once and the process is passed by without a finding.
    for (fs::directory_iterator it(process / "fd", ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code linkError;
      const fs::path target = fs::read_symlink(it->path(), linkError);
      // Passes over descriptors closed since the listing and those open on something else. With a
      // device "/tmp/line" that links to "/dev/pts/5", the target "/dev/pts/5" differs from the
      // first but equals `resolved`, so it counts.
      if (linkError || (target != device && (resolveError || target != resolved))) continue;
      // The emulator keeps its terminal's far end open so that the line does not hang up: it
      // is the device there, not a program in its way.
      std::optional<std::string> name = ProcessName(process);
      if (name && *name != "corvane-sim") {
        holders.push_back({std::move(*name), process.filename().string()});
      }
      // One matching descriptor settles the process, so a program that has the port open twice is
      // reported once.
      break;
    }
  }
  return holders;
}

// udev's database record of the tty (c<major>:<minor>) as the KEY=VALUE lines `udevadm info
// --query=property` prints: "E:" lines are properties, "G:" lines the tags.
std::optional<std::string> RecordedProperties(const SystemCheckInputs& inputs,
                                              const std::string& tty) {
  // An empty root turns the record lookup off, as SystemCheckInputsOfThisProcess does for a device
  // tree that is not the real one.
  if (inputs.udevDataRoot.empty()) return std::nullopt;
  const std::optional<std::string> numbers =
      ReadSysfsAttribute(inputs.sysfsRoot / "class" / "tty" / tty / "dev");
  if (!numbers) return std::nullopt;
  // The "dev" attribute holds the tty's major and minor number: "166:0" leads to the record
  // "c166:0".
  std::ifstream record(inputs.udevDataRoot / ("c" + *numbers));
  if (!record) return std::nullopt;
  std::string properties;
  std::string tags;
  for (std::string line; std::getline(record, line);) {
    if (line.starts_with("E:")) properties += line.substr(2) + "\n";
    if (line.starts_with("G:")) tags += ":" + line.substr(2);
  }
  // Tags are joined with a colon before and after each: "G:uaccess" and "G:seat" become
  // "TAGS=:uaccess:seat:". Tagged() relies on both colons.
  if (!tags.empty()) properties += "TAGS=" + tags + ":\n";
  return properties;
}

// The callback's answer comes first. The database record is read when there is no callback or when
// it returns nullopt, so a port is left without properties only if both sources fail.
std::optional<std::string> Properties(const SystemCheckInputs& inputs, const std::string& tty) {
  if (inputs.udevProperties) {
    if (std::optional<std::string> properties = inputs.udevProperties(tty)) return properties;
  }
  return RecordedProperties(inputs, tty);
}

std::optional<std::string> Property(const std::string& properties, const std::string& key) {
  std::istringstream lines(properties);
  for (std::string line; std::getline(lines, line);) {
    // The "=" belongs to the comparison so that a key matches as a whole: looking for "TAGS"
    // passes over "TAGS_OLD=x". The first matching line wins, and "KEY=" gives an empty value, not
    // nullopt.
    if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
  }
  return std::nullopt;
}

// A port without properties counts as not ignored, so doubt leads to a warning about ModemManager
// rather than to silence. Any value other than "1" counts the same way.
bool IgnoredByModemManager(const DevicePort& port) {
  return port.properties && Property(*port.properties, "ID_MM_DEVICE_IGNORE") == "1";
}

// Searching for ":uaccess:" keeps a longer tag such as "uaccess2" from matching. Without a TAGS
// line the search runs over an empty text and finds nothing.
bool Tagged(const std::string& properties, const std::string& tag) {
  return Property(properties, "TAGS").value_or("").find(":" + tag + ":") != std::string::npos;
}

// The folders are tried in the order given and the first hit is returned. A folder that cannot be
// looked into counts as one without the rule.
std::optional<fs::path> InstalledRule(const SystemCheckInputs& inputs) {
  for (const fs::path& folder : inputs.udevRuleFolders) {
    std::error_code ec;
    if (fs::exists(folder / kRuleName, ec)) return folder / kRuleName;
  }
  return std::nullopt;
}

// brltty's own rule ("85-brltty.rules" on Debian) starts it for the USB serial adapters of
// braille displays, and it then takes their port.
std::optional<fs::path> BrlttyRule(const SystemCheckInputs& inputs) {
  for (const fs::path& folder : inputs.udevRuleFolders) {
    std::error_code ec;
    // Goes by the file name alone, since the number in front of it may differ between
    // distributions. A missing folder sets `ec`, and the search moves on to the next one.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.find("brltty") != std::string::npos && name.ends_with(".rules")) return it->path();
    }
  }
  return std::nullopt;
}

// Gathers the findings in the order the checks add them, which is the order the caller gets.
// Take() moves the list out, so it belongs at the very end.
class Report {
 public:
  void Ok(std::string text) { findings_.push_back({FindingKind::Ok, std::move(text)}); }
  void Note(std::string text) { findings_.push_back({FindingKind::Note, std::move(text)}); }
  void Problem(std::string text) { findings_.push_back({FindingKind::Problem, std::move(text)}); }
  // For a finding whose text is the same either way and only its weight depends on the situation.
  void Add(bool problem, std::string text) {
    problem ? Problem(std::move(text)) : Note(std::move(text));
  }
  std::vector<SystemFinding> Take() { return std::move(findings_); }

 private:
  std::vector<SystemFinding> findings_;
};

// Reports on each attached tty in a fixed order: its COM number, this user's access, the programs
// holding it. The returned ports are the basis for the ModemManager, rule, group and mapping
// checks, so this has to run before them. An empty result stands for no device attached and is
// itself reported as a problem.
std::vector<DevicePort> CheckDevices(const SystemCheckInputs& inputs, const PortTable& table,
                                     Report& report) {
  std::vector<DevicePort> ports;
  for (DeviceTty& tty : FindDeviceTtys(inputs.sysfsRoot)) {
    // The tty is moved into the port here; from this line on its name and product have to be read
    // from port.tty.
    DevicePort port{std::move(tty), "", false, std::nullopt};
    port.path = (inputs.devRoot / port.tty.name).string();
    const std::string product = port.tty.product.empty() ? Tr("(no name)") : port.tty.product;
    if (table.NumberOf(port.path)) {
      report.Ok(FormatValues(Tr("The device \"%1\" is attached: port %2."),
                             {product, PortName(table, port.path)}));
    } else {
      report.Problem(FormatValues(
          Tr("The device \"%1\" is attached, but its port %2 has no COM number: add a line "
             "COMn=%2 with a free number n to the section [Ports] of %3."),
          {product, port.path, inputs.iniFile}));
    }
    // The callback returns 0 or an errno value. Without a callback the port counts as accessible.
    const int error = inputs.accessError ? inputs.accessError(port.path) : 0;
    port.accessible = error == 0;
    if (port.accessible) {
      // The error decides the advice: missing rights call for the rule or the group, a missing
      // device file or any other error for replugging.
      report.Ok(FormatValues(Tr("This user may open %1."), {port.path}));
    } else if (error == EACCES || error == EPERM) {
      report.Problem(
          FormatValues(Tr("This user may not open %1 (%2): %3; or join the group dialout: %4."),
                       {port.path, strerror(error), Tr(kInstallRule), Tr(kJoinDialout)}));
    } else if (error == ENOENT) {
      report.Problem(FormatValues(
          Tr("The device file %1 is missing although the system sees the device (%2): replug "
             "the device."),
          {port.path, strerror(error)}));
    } else {
      report.Problem(FormatValues(Tr("%1 cannot be used (%2): replug the device."),
                                  {port.path, strerror(error)}));
    }
    for (const Holder& holder : Holders(inputs.procRoot, port.path)) {
      report.Problem(
          FormatValues(Tr("The port %1 is held open by %2 (pid %3): close that program."),
                       {port.path, holder.name, holder.pid}));
    }
    // Read even for a port that this user cannot open, because CheckRule explains from it why the
    // rule had no effect.
    port.properties = Properties(inputs, port.tty.name);
    ports.push_back(std::move(port));
  }
  if (ports.empty()) {
    report.Problem(
        Tr("No USB device 04d8:000a found: connect the device with a USB cable and switch it "
           "on; if it is connected, try another cable or socket (sudo dmesg shows whether the "
           "system sees it)."));
  }
  return ports;
}

// Needs the properties that CheckDevices stored. Without ModemManager there is nothing to look for
// in them. With it running, a port is fine only if udev tells ModemManager to ignore it; with no
// device attached there is no port to judge, so the finding is just a note.
void CheckModemManager(const SystemCheckInputs& inputs, const std::vector<DevicePort>& ports,
                       Report& report) {
  if (!Runs(inputs.procRoot, "ModemManager")) {
    report.Ok(Tr("ModemManager is not running."));
    return;
  }
  if (ports.empty()) {
    report.Note(
        Tr("ModemManager is running: it opens every new USB serial port unless udev tells it to "
           "leave the port alone, which the udev rule does."));
    return;
  }
  for (const DevicePort& port : ports) {
    if (IgnoredByModemManager(port)) {
      report.Ok(FormatValues(
          Tr("ModemManager is running but leaves %1 alone (ID_MM_DEVICE_IGNORE=1)."), {port.path}));
    } else {
      report.Problem(FormatValues(
          Tr("ModemManager is running and may open %1, sending AT commands to the bootloader: "
             "%2 (or stop it: sudo systemctl stop ModemManager)."),
          {port.path, Tr(kInstallRule)}));
    }
  }
}

// brltty takes USB serial ports that look like a braille display's; the device's port then
// disappears moments after it is plugged in. Only a note: most devices are not taken.
void CheckBrltty(const SystemCheckInputs& inputs, Report& report) {
  // A running brltty is reported before its rule is looked for, so there is one finding even when
  // both are present.
  if (Runs(inputs.procRoot, "brltty")) {
    report.Note(
        Tr("brltty (the braille display service) is running: it takes USB serial ports it "
           "believes belong to a braille display, and such a port disappears moments after it "
           "is plugged in. Unless you use a braille display: sudo apt remove brltty."));
  } else if (const std::optional<fs::path> rule = BrlttyRule(inputs)) {
    report.Note(FormatValues(
        Tr("brltty (the braille display service) is installed and its udev rule %1 starts it "
           "for USB serial adapters, whose port it then takes. Unless you use a braille "
           "display: sudo apt remove brltty."),
        {rule->string()}));
  } else {
    report.Ok(Tr("brltty is neither running nor installed with a udev rule."));
  }
}

// What of the rule's work udev's properties and the device file do not show, in the rule's
// own words.
std::vector<std::string> MissingRuleEffects(const SystemCheckInputs& inputs,
                                            const DevicePort& port) {
  // The caller must have made sure that port.properties holds a value: it is dereferenced below
  // without a test. CheckRule does so by moving on to the next port when there is none.
  std::vector<std::string> missing;
  if (!IgnoredByModemManager(port)) missing.push_back("ENV{ID_MM_DEVICE_IGNORE}=\"1\"");
  if (!Tagged(*port.properties, "uaccess")) missing.push_back("TAG+=\"uaccess\"");
  // Without a callback, or when the file cannot be examined, group and mode are left out of the
  // judgement instead of being listed as missing.
  const std::optional<DeviceFileMode> file =
      inputs.deviceFileMode ? inputs.deviceFileMode(port.path) : std::nullopt;
  if (file && file->group != kDialout) {
    missing.push_back(FormatValues(Tr("GROUP=\"dialout\" (the group is %1)"), {file->group}));
  }
  // Both read and write bits are needed for owner and group, and more is allowed: 0666 passes,
  // while 0620 & 0660 gives 0620 and is listed.
  if (file && (file->mode & 0660u) != 0660u) {
    // The mask leaves at most four octal digits, so the text and its closing zero fit into the
    // eight bytes. 0620 is shown as "0620".
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", file->mode & 07777u);
    missing.push_back(FormatValues(Tr("MODE=\"0660\" (the mode is %1)"), {mode}));
  }
  return missing;
}

// Whether a shortcoming of the rule is a problem or a note depends on its effect on the attached
// ports. `modemManagerRuns` is passed in because a missing ignore property does harm only while
// ModemManager is there to open the port.
void CheckRule(const SystemCheckInputs& inputs, const std::vector<DevicePort>& ports,
               bool modemManagerRuns, Report& report) {
  const std::optional<fs::path> rule = InstalledRule(inputs);
  if (!rule) {
    // Missing, the rule is a problem only when this user cannot open the attached device.
    const bool needed = std::any_of(ports.begin(), ports.end(),
                                    [](const DevicePort& port) { return !port.accessible; });
    report.Add(needed,
               FormatValues(Tr("The udev rule %1 is not installed. It lets the user at this "
                               "computer and the group dialout open the device's port, and "
                               "keeps ModemManager away from it: %2."),
                            {kRuleName, Tr(kInstallRule)}));
    return;
  }
  report.Ok(FormatValues(Tr("The udev rule is installed: %1."), {rule->string()}));
  for (const DevicePort& port : ports) {
    // True when this user cannot open the port, or when ModemManager runs and is not told to leave
    // it alone. If the user has access and ModemManager is not running, even a rule without effect
    // gives only a note.
    const bool hurts = !port.accessible || (modemManagerRuns && !IgnoredByModemManager(port));
    // This test has to come before MissingRuleEffects, which reads the properties unconditionally.
    if (!port.properties) {
      report.Add(hurts, FormatValues(Tr("udev has no record of %1, so whether the rule applies "
                                        "to it cannot be told: replug the device."),
                                     {port.path}));
      continue;
    }
    const std::vector<std::string> missing = MissingRuleEffects(inputs, port);
    if (missing.empty()) {
      report.Ok(FormatValues(Tr("The udev rule applies to %1."), {port.path}));
      continue;
    }
    std::string list;
    // Joined with commas for %2, for example: TAG+="uaccess", MODE="0660" (the mode is 0600).
    for (const std::string& effect : missing) list += (list.empty() ? "" : ", ") + effect;
    report.Add(hurts, FormatValues(Tr("The udev rule does not apply to %1: %2 missing. Replug "
                                      "the device; if that does not help, run sudo udevadm "
                                      "control --reload-rules and sudo udevadm trigger."),
                                   {port.path, list}));
  }
}

// Tells three states apart: the group is active in this session, it is only configured for the
// account, or it is neither. The order matters, since the second test means "log in again" only
// once the first has failed.
void CheckGroups(const SystemCheckInputs& inputs, const std::vector<DevicePort>& ports,
                 Report& report) {
  if (inputs.superUser) {
    report.Ok(Tr("Running as root: the group dialout is not needed."));
    return;
  }
  if (Contains(inputs.groups, kDialout)) {
    report.Ok(Tr("You are in the group dialout."));
    return;
  }
  // A process takes its groups from the login session, so a later usermod shows in the configured
  // groups first.
  if (Contains(inputs.configuredGroups, kDialout)) {
    report.Problem(
        Tr("You were added to the group dialout, but this session began before that: log out "
           "and log in again."));
    return;
  }
  // all_of over an empty list is true, so the test for empty ports is needed: with no device
  // attached, access is unproven and the missing group is reported as a problem.
  const bool allAccessible =
      !ports.empty() && std::all_of(ports.begin(), ports.end(),
                                    [](const DevicePort& port) { return port.accessible; });
  if (allAccessible) {
    report.Note(FormatValues(
        Tr("You are not in the group dialout; the udev rule gives you the port while you work "
           "at this computer. To work over the network: %1."),
        {Tr(kJoinDialout)}));
  } else {
    report.Problem(FormatValues(Tr("You are not in the group dialout: %1."), {Tr(kJoinDialout)}));
  }
}

// Resolves links on both sides, so a mapping to a link that leads to /dev/ttyACM0 is the same as
// that path. weakly_canonical also accepts a path whose last parts do not exist, as a mapping may
// name a device that is unplugged. If either side cannot be resolved, the paths are compared as
// written.
bool SamePath(const fs::path& a, const fs::path& b) {
  std::error_code ec1, ec2;
  const fs::path x = fs::weakly_canonical(a, ec1);
  const fs::path y = fs::weakly_canonical(b, ec2);
  return ec1 || ec2 ? a == b : x == y;
}

// Stops early when there is no ini file or no mapping, and otherwise gives one finding per
// mapping. The ports from CheckDevices serve to recognise a mapping that leads to an attached
// device.
void CheckPortMappings(const SystemCheckInputs& inputs, const PortTable& table,
                       const std::vector<DevicePort>& ports, Report& report) {
  std::error_code ec;
  if (!fs::exists(inputs.iniFile, ec)) {
    report.Note(
        FormatValues(Tr("The ini file %1 does not exist, so no port is remapped: COM1-COM16 are "
                        "/dev/ttyACM0-15, COM17-COM32 are /dev/ttyUSB0-15."),
                     {inputs.iniFile}));
    return;
  }
  if (table.Overrides().empty()) {
    report.Ok(FormatValues(Tr("No port is remapped (%1 has no section [Ports]): COM1-COM16 are "
                              "/dev/ttyACM0-15, COM17-COM32 are /dev/ttyUSB0-15."),
                           {inputs.iniFile}));
    return;
  }
  report.Ok(FormatValues(Tr("The port mappings are read from %1."), {inputs.iniFile}));
  for (const auto& mapping : table.Overrides()) {
    const int number = mapping.first;
    const auto& path = mapping.second;
    const std::string com = std::to_string(number);
    // Compared with SamePath rather than as text, so that a mapping through a link finds its
    // device too.
    const auto device = std::find_if(ports.begin(), ports.end(), [&path](const DevicePort& port) {
      return SamePath(path, port.path);
    });
    std::error_code statusError;
    // Follows links, so a mapping to a link is judged by the file it leads to, and a link that
    // leads nowhere counts as missing.
    const fs::file_status status = fs::status(path, statusError);
    // From the best case to the weakest: the attached device's port, no file, a file of the wrong
    // type, and last some other character device. The last is only a note, since the line may
    // belong to a device that is not plugged in now.
    if (device != ports.end()) {
      const std::string product =
          device->tty.product.empty() ? Tr("(no name)") : device->tty.product;
      report.Ok(FormatValues(Tr("[Ports] COM%1=%2: the port of the attached device \"%3\"."),
                             {com, path, product}));
    } else if (!fs::exists(status)) {
      report.Problem(FormatValues(
          Tr("[Ports] COM%1=%2: there is no such file; correct or remove this line in %3."),
          {com, path, inputs.iniFile}));
    } else if (!fs::is_character_file(status)) {
      report.Problem(FormatValues(
          Tr("[Ports] COM%1=%2: not a device file; correct or remove this line in %3."),
          {com, path, inputs.iniFile}));
    } else {
      report.Note(FormatValues(
          Tr("[Ports] COM%1=%2: a device file, but not the port of a device 04d8:000a attached "
             "now."),
          {com, path}));
    }
  }
}

std::vector<std::string> GroupNames(const std::vector<gid_t>& ids) {
  // The set sorts the names and drops duplicates, which arise when the effective group is also
  // among the supplementary ones.
  std::set<std::string> names;
  for (const gid_t id : ids) {
    // An id without an entry in the group database is left out. The name is copied at once because
    // getgrgid may reuse its storage on the next call.
    if (const group* entry = getgrgid(id)) names.insert(entry->gr_name);
  }
  return {names.begin(), names.end()};
}

// A tty's name as sysfs gives it ("ttyACM0"), and nothing that udevadm could take for an option
// or a path.
bool PlainName(const std::string& name) {
  return !name.empty() && name.front() != '-' && name.front() != '.' &&
         std::all_of(name.begin(), name.end(), [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
         });
}

}  // namespace

bool SystemChecksApply() {
  return true;
}

// Gathers what CheckSystem needs from the running system: plain values are read now, while access,
// udev properties and file mode become callbacks that ask when a check calls them. iniFile and
// procRoot are not set here and keep what SystemCheckInputs gives them.
SystemCheckInputs SystemCheckInputsOfThisProcess() {
  SystemCheckInputs inputs;
  const SystemRoots roots = CurrentSystemRoots();
  inputs.sysfsRoot = roots.sysfs;
  inputs.devRoot = roots.dev;
  inputs.udevRuleFolders = {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/local/lib/udev/rules.d",
                            "/usr/lib/udev/rules.d", "/lib/udev/rules.d"};
  inputs.superUser = geteuid() == 0;

  // The first getgroups call only counts. The extra element keeps the size above zero, because a
  // size of 0 would make the second call count again instead of filling the list; a failed count
  // of -1 is treated as 0.
  std::vector<gid_t> ids(static_cast<size_t>(std::max(getgroups(0, nullptr), 0)) + 1);
  const int count = getgroups(static_cast<int>(ids.size()), ids.data());
  ids.resize(static_cast<size_t>(std::max(count, 0)));
  // POSIX leaves open whether getgroups includes the effective group, so it is added here.
  ids.push_back(getegid());
  inputs.groups = GroupNames(ids);

  // Looks up the account of the real user. Without an entry configuredGroups stays as it was, and
  // CheckGroups then cannot tell that a new login would help.
  if (const passwd* user = getpwuid(getuid())) {
    int configured = 64;
    std::vector<gid_t> listed(static_cast<size_t>(configured));
    // If 64 places are too few, the call returns -1 and writes the needed number into
    // `configured`. With 80 groups the list grows to 80 and the second call fills it.
    if (getgrouplist(user->pw_name, user->pw_gid, listed.data(), &configured) < 0) {
      listed.resize(static_cast<size_t>(configured));
      getgrouplist(user->pw_name, user->pw_gid, listed.data(), &configured);
    }
    // After a successful call `configured` is the number of groups found, so 5 groups shrink the
    // list from 64 to 5 and no unused zero is looked up as a group id.
    listed.resize(static_cast<size_t>(std::max(configured, 0)));
    inputs.configuredGroups = GroupNames(listed);
  }

  // access(2) judges by the real user and group ids. errno is read straight after the failed call,
  // before anything else can change it.
  inputs.accessError = [](const std::string& path) {
    return ::access(path.c_str(), R_OK | W_OK) == 0 ? 0 : errno;
  };
  // udev knows the real ttys only: the devices of a tree of one's own (CORVANE_SYSFS_ROOT,
  // CORVANE_DEV_ROOT) have no record, and asking about their names would describe another.
  const bool realTree = roots.sysfs == "/sys" && roots.dev == "/dev";
  // `realTree` is captured by value because the callback is used after this function has returned.
  // A refused name gives nullopt, and Properties() then turns to the database record.
  inputs.udevProperties = [realTree](const std::string& name) -> std::optional<std::string> {
    if (!realTree || !PlainName(name)) return std::nullopt;
    return ProgramOutput("udevadm", {"info", "--query=property", "--name=" + name});
  };
  // Turns off the fallback to the database as well; otherwise a device number from the other tree
  // could match the record of a real device.
  if (!realTree) inputs.udevDataRoot.clear();
  inputs.deviceFileMode = [](const std::string& path) -> std::optional<DeviceFileMode> {
    struct stat about {};
    if (::stat(path.c_str(), &about) != 0) return std::nullopt;
    // A group without a name is given by its number as text, "1234" for example, so the check can
    // still show it and finds it different from dialout.
    const group* entry = getgrgid(about.st_gid);
    return DeviceFileMode{entry ? entry->gr_name : std::to_string(about.st_gid),
                          static_cast<unsigned>(about.st_mode & 07777)};
  };
  return inputs;
}

// CheckDevices comes first because the other checks, apart from the one for brltty, work on its
// ports. The order of the calls is also the order of the findings. ModemManager is looked for a
// second time for CheckRule, since CheckModemManager does not return what it found.
std::vector<SystemFinding> CheckSystem(const SystemCheckInputs& inputs, const PortTable& table) {
  Report report;
  const std::vector<DevicePort> ports = CheckDevices(inputs, table, report);
  CheckModemManager(inputs, ports, report);
  CheckBrltty(inputs, report);
  CheckRule(inputs, ports, Runs(inputs.procRoot, "ModemManager"), report);
  CheckGroups(inputs, ports, report);
  CheckPortMappings(inputs, table, ports, report);
  return report.Take();
}

}  // namespace corvane
