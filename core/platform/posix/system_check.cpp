// The Linux system checks: sysfs for the device, access(2) for the rights (the port is never
// opened: opening a tty raises DTR), /proc for ModemManager, udev's database for the property
// that makes ModemManager ignore the port.
#include <errno.h>
#include <grp.h>
#include <pwd.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <set>
#include <system_error>

#include "platform/port_table.h"
#include "platform/posix/device_ttys.h"
#include "platform/posix/system_roots.h"
#include "platform/system_check.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

constexpr char kRuleName[] = "60-corvane.rules";
constexpr char kDialout[] = "dialout";
constexpr char kJoinDialout[] =
    "sudo usermod -aG dialout $USER, затем выйдите из системы и войдите снова";
constexpr char kInstallRule[] =
    "установите пакет corvane (или скопируйте packaging/60-corvane.rules в /etc/udev/rules.d/ и "
    "выполните sudo udevadm control --reload-rules), затем переподключите устройство";

// `pattern` with each "%s" replaced by the next of `values`.
std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> values) {
  std::string text;
  auto value = values.begin();
  for (size_t at = 0; at < pattern.size(); ++at) {
    if (pattern.compare(at, 2, "%s") == 0 && value != values.end()) {
      text += *value++;
      ++at;
    } else {
      text += pattern[at];
    }
  }
  return text;
}

struct DevicePort {
  DeviceTty tty;
  std::string path;  // /dev/ttyACM0
  bool accessible = false;
  std::optional<bool> ignoredByModemManager;  // nullopt: udev has no record of the port
};

bool Contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

std::string PortName(const PortTable& table, const std::string& path) {
  const std::optional<int> number = table.NumberOf(path);
  return number ? path + " (COM" + std::to_string(*number) + ")" : path;
}

// The process folders under `procRoot` (those named by a number).
std::vector<fs::path> Processes(const fs::path& procRoot) {
  std::vector<fs::path> processes;
  std::error_code ec;
  for (fs::directory_iterator it(procRoot, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string pid = it->path().filename().string();
    const bool number = !pid.empty() && std::all_of(pid.begin(), pid.end(), [](char c) {
      return std::isdigit(static_cast<unsigned char>(c));
    });
    if (number) processes.push_back(it->path());
  }
  return processes;
}

std::string ProcessName(const fs::path& process) {
  return ReadSysfsAttribute(process / "comm").value_or("?");
}

bool ModemManagerRuns(const fs::path& procRoot) {
  const auto processes = Processes(procRoot);
  return std::any_of(processes.begin(), processes.end(), [](const fs::path& process) {
    return ProcessName(process) == "ModemManager";
  });
}

// "name (pid N)" of each process that has `device` open, as far as /proc lets this user see.
std::vector<std::string> Holders(const fs::path& procRoot, const std::string& device) {
  std::vector<std::string> holders;
  for (const fs::path& process : Processes(procRoot)) {
    std::error_code ec;
    for (fs::directory_iterator it(process / "fd", ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code linkError;
      if (fs::read_symlink(it->path(), linkError) != device || linkError) continue;
      holders.push_back(ProcessName(process) + " (pid " + process.filename().string() + ")");
      break;
    }
  }
  return holders;
}

// Whether udev's record of the tty (c<major>:<minor>) holds ID_MM_DEVICE_IGNORE=1.
std::optional<bool> IgnoredByModemManager(const SystemCheckInputs& inputs, const std::string& tty) {
  const std::optional<std::string> numbers =
      ReadSysfsAttribute(inputs.sysfsRoot / "class" / "tty" / tty / "dev");
  if (!numbers) return std::nullopt;
  std::ifstream record(inputs.udevDataRoot / ("c" + *numbers));
  if (!record) return std::nullopt;
  for (std::string line; std::getline(record, line);) {
    if (line == "E:ID_MM_DEVICE_IGNORE=1") return true;
  }
  return false;
}

std::optional<fs::path> InstalledRule(const SystemCheckInputs& inputs) {
  for (const fs::path& folder : inputs.udevRuleFolders) {
    std::error_code ec;
    if (fs::exists(folder / kRuleName, ec)) return folder / kRuleName;
  }
  return std::nullopt;
}

class Report {
 public:
  void Fine(std::string text) { findings_.push_back({false, std::move(text)}); }
  void Problem(std::string text) { findings_.push_back({true, std::move(text)}); }
  std::vector<SystemFinding> Take() { return std::move(findings_); }

 private:
  std::vector<SystemFinding> findings_;
};

std::vector<DevicePort> CheckDevices(const SystemCheckInputs& inputs, const PortTable& table,
                                     Report& report) {
  std::vector<DevicePort> ports;
  for (DeviceTty& tty : FindDeviceTtys(inputs.sysfsRoot)) {
    DevicePort port{std::move(tty), "", false, std::nullopt};
    port.path = (inputs.devRoot / port.tty.name).string();
    const std::string product = port.tty.product.empty() ? "без названия" : port.tty.product;
    if (table.NumberOf(port.path)) {
      report.Fine(
          Fill("Устройство «%s» подключено: порт %s.", {product, PortName(table, port.path)}));
    } else {
      report.Problem(Fill(
          "Устройство «%s» подключено, но у порта %s нет номера COM: добавьте в раздел [Ports] "
          "файла %s строку COMn=%s со свободным номером n.",
          {product, port.path, inputs.iniFile, port.path}));
    }
    const int error = inputs.accessError ? inputs.accessError(port.path) : 0;
    port.accessible = error == 0;
    if (port.accessible) {
      report.Fine(Fill("Доступ к %s есть.", {port.path}));
    } else if (error == EACCES || error == EPERM) {
      report.Problem(Fill("Нет доступа к %s (%s): %s; или вступите в группу dialout: %s.",
                          {port.path, strerror(error), kInstallRule, kJoinDialout}));
    } else if (error == ENOENT) {
      report.Problem(
          Fill("Файла %s нет, хотя система видит устройство: переподключите "
               "устройство (%s).",
               {port.path, strerror(error)}));
    } else {
      report.Problem(
          Fill("%s недоступен (%s): переподключите устройство.", {port.path, strerror(error)}));
    }
    for (const std::string& holder : Holders(inputs.procRoot, port.path)) {
      report.Problem(Fill("Порт %s занят программой %s: закройте её.", {port.path, holder}));
    }
    port.ignoredByModemManager = IgnoredByModemManager(inputs, port.tty.name);
    ports.push_back(std::move(port));
  }
  if (ports.empty()) {
    report.Problem(
        "Устройство USB 04d8:000a не найдено: подключите МК кабелем USB и включите его; если он "
        "подключён, попробуйте другой кабель или разъём (sudo dmesg покажет, видит ли его "
        "система).");
  }
  return ports;
}

void CheckModemManager(const SystemCheckInputs& inputs, const std::vector<DevicePort>& ports,
                       Report& report) {
  if (!ModemManagerRuns(inputs.procRoot)) {
    report.Fine("ModemManager не запущен.");
    return;
  }
  if (ports.empty()) {
    report.Fine(
        "ModemManager запущен; подключённое устройство он оставит в покое, если "
        "установлено правило udev.");
    return;
  }
  for (const DevicePort& port : ports) {
    if (port.ignoredByModemManager.value_or(false)) {
      report.Fine(
          Fill("ModemManager запущен, но оставляет %s в покое "
               "(ID_MM_DEVICE_IGNORE=1).",
               {port.path}));
    } else {
      report.Problem(
          Fill("ModemManager запущен и может открыть %s, посылая загрузчику AT-команды: %s (или "
               "остановите его: sudo systemctl stop ModemManager).",
               {port.path, kInstallRule}));
    }
  }
}

void CheckRule(const SystemCheckInputs& inputs, const std::vector<DevicePort>& ports,
               Report& report) {
  if (const std::optional<fs::path> rule = InstalledRule(inputs)) {
    report.Fine(Fill("Правило udev установлено: %s.", {rule->string()}));
    return;
  }
  // Without a device that the rule would serve, its absence is only worth a note.
  const bool needed = std::any_of(ports.begin(), ports.end(), [](const DevicePort& port) {
    return !port.accessible || !port.ignoredByModemManager.value_or(false);
  });
  const std::string text = Fill("Правило udev %s не установлено: %s.", {kRuleName, kInstallRule});
  if (needed) {
    report.Problem(text);
  } else {
    report.Fine(text);
  }
}

void CheckGroups(const SystemCheckInputs& inputs, const std::vector<DevicePort>& ports,
                 Report& report) {
  if (inputs.superUser) {
    report.Fine("Программа запущена от root: группа dialout не нужна.");
    return;
  }
  if (Contains(inputs.groups, kDialout)) {
    report.Fine("Вы в группе dialout.");
    return;
  }
  if (Contains(inputs.configuredGroups, kDialout)) {
    report.Problem(
        "Вы добавлены в группу dialout, но этот сеанс начат раньше: выйдите из системы "
        "и войдите снова.");
    return;
  }
  const bool allAccessible =
      !ports.empty() && std::all_of(ports.begin(), ports.end(),
                                    [](const DevicePort& port) { return port.accessible; });
  if (allAccessible) {
    report.Fine(
        Fill("Вы не в группе dialout; доступ к порту даёт правило udev, пока вы "
             "работаете за этим компьютером. Для работы по сети: %s.",
             {kJoinDialout}));
  } else {
    report.Problem(Fill("Вы не в группе dialout: %s.", {kJoinDialout}));
  }
}

void CheckPortMappings(const SystemCheckInputs& inputs, const PortTable& table, Report& report) {
  if (table.Overrides().empty()) {
    report.Fine(
        Fill("Порты не переназначены (в %s нет раздела [Ports]): COM1–COM16 — это "
             "/dev/ttyACM0–15, COM17–COM32 — /dev/ttyUSB0–15.",
             {inputs.iniFile}));
    return;
  }
  for (const auto& [number, path] : table.Overrides()) {
    std::error_code ec;
    if (fs::exists(path, ec)) {
      report.Fine(Fill("[Ports] COM%s=%s: есть.", {std::to_string(number), path}));
    } else {
      report.Problem(
          Fill("[Ports] COM%s=%s: такого файла нет; исправьте или удалите эту "
               "строку в %s.",
               {std::to_string(number), path, inputs.iniFile}));
    }
  }
}

std::vector<std::string> GroupNames(const std::vector<gid_t>& ids) {
  std::set<std::string> names;
  for (const gid_t id : ids) {
    if (const group* entry = getgrgid(id)) names.insert(entry->gr_name);
  }
  return {names.begin(), names.end()};
}

}  // namespace

bool SystemChecksApply() {
  return true;
}

SystemCheckInputs SystemCheckInputsOfThisProcess() {
  SystemCheckInputs inputs;
  const SystemRoots roots = CurrentSystemRoots();
  inputs.sysfsRoot = roots.sysfs;
  inputs.devRoot = roots.dev;
  inputs.udevRuleFolders = {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/local/lib/udev/rules.d",
                            "/usr/lib/udev/rules.d", "/lib/udev/rules.d"};
  inputs.superUser = geteuid() == 0;

  std::vector<gid_t> ids(static_cast<size_t>(std::max(getgroups(0, nullptr), 0)) + 1);
  const int count = getgroups(static_cast<int>(ids.size()), ids.data());
  ids.resize(static_cast<size_t>(std::max(count, 0)));
  ids.push_back(getegid());
  inputs.groups = GroupNames(ids);

  if (const passwd* user = getpwuid(getuid())) {
    int configured = 64;
    std::vector<gid_t> listed(static_cast<size_t>(configured));
    if (getgrouplist(user->pw_name, user->pw_gid, listed.data(), &configured) < 0) {
      listed.resize(static_cast<size_t>(configured));
      getgrouplist(user->pw_name, user->pw_gid, listed.data(), &configured);
    }
    listed.resize(static_cast<size_t>(std::max(configured, 0)));
    inputs.configuredGroups = GroupNames(listed);
  }

  inputs.accessError = [](const std::string& path) {
    return ::access(path.c_str(), R_OK | W_OK) == 0 ? 0 : errno;
  };
  return inputs;
}

std::vector<SystemFinding> CheckSystem(const SystemCheckInputs& inputs, const PortTable& table) {
  Report report;
  const std::vector<DevicePort> ports = CheckDevices(inputs, table, report);
  CheckModemManager(inputs, ports, report);
  CheckRule(inputs, ports, report);
  CheckGroups(inputs, ports, report);
  CheckPortMappings(inputs, table, report);
  return report.Take();
}

}  // namespace corvane
