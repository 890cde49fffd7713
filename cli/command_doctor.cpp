// `doctor`: checks that this machine is ready for the device (it is plugged in, this user may
// open its port, ModemManager leaves it alone, the ini file's port mappings point at something)
// and says, line by line, what to do about each problem. It never opens the device.
#include <CLI/CLI.hpp>

#include <ostream>
#include <string>

#include "app/port_settings.h"
#include "cli/cli_session.h"
#include "cli/command.h"
#include "cli/exit_status.h"
#include "cli/option_checks.h"
#include "platform/files.h"
#include "platform/port_table.h"
#include "platform/program_home.h"
#include "platform/system_check.h"

namespace corvane::cli {
namespace {

// The ini file the desktop program uses when it is installed beside this program.
std::filesystem::path DesktopProgramIni() {
  const std::filesystem::path folder = ExecutablePath().parent_path();
  std::filesystem::path home =
      ProgramHome(folder / "corvane", PathFromUtf8(CORVANE_INSTALLED_BINDIR));
  return home.replace_extension(".ini");
}

class DoctorCommand final : public Command {
 public:
  void Define(CLI::App& command) override {
    command.description(
        "Check that this machine is ready for the device, one line each, with what to do about\n"
        "every problem: a device with USB id 04d8:000a is plugged in, and its port; this user\n"
        "may open that port; ModemManager is not running or udev tells it to leave the port\n"
        "alone; the udev rule is installed; this user is in the group dialout; each [Ports]\n"
        "mapping of the ini file names a path that exists. Opens no port. Exit status 0 when\n"
        "nothing is wrong, 1 otherwise. Linux only.");
    command
        .add_option("--ini", ini_,
                    "the ini file whose [Ports] section is checked (default: the desktop\n"
                    "program's corvane.ini)")
        ->type_name("FILE")
        ->check(NonEmpty());
  }

  int Run(Session& session) override {
    if (!SystemChecksApply()) {
      throw UsageError(
          "doctor checks a Linux system (device rights, udev, ModemManager); on Windows the "
          "Device Manager lists the device's COM port");
    }
    std::ostream& out = session.Host().Out();
    SystemCheckInputs inputs = SystemCheckInputsOfThisProcess();
    const std::filesystem::path ini = ini_.empty() ? DesktopProgramIni() : PathFromUtf8(ini_);
    inputs.iniFile = PathToUtf8(ini);

    int problems = 0;
    auto print = [&](const SystemFinding& finding) {
      out << (finding.problem ? "ПРОБЛЕМА: " : "ок: ") << finding.text << '\n';
      if (finding.problem) ++problems;
    };

    PortTable table;
    try {
      LoadPortTable(ini, table);  // a missing file maps nothing
    } catch (const std::exception& e) {
      print({true, std::string(e.what()) + " Проверьте права на файл " + inputs.iniFile + "."});
    }
    for (const SystemFinding& finding : CheckSystem(inputs, table)) print(finding);

    out << (problems == 0 ? "Всё в порядке." : "Найдено проблем: " + std::to_string(problems) + ".")
        << '\n'
        << std::flush;
    return problems == 0 ? kExitDone : kExitFailed;
  }

 private:
  std::string ini_;
};

}  // namespace

std::unique_ptr<Command> MakeDoctorCommand() {
  return std::make_unique<DoctorCommand>();
}

}  // namespace corvane::cli
