// `doctor`: checks that this machine is ready for the device (it is plugged in, this user may
// open its port, no other program holds it or takes it, the udev rule applies to it, the ini
// file's port mappings point at it) and says, line by line, what to do about each problem. It
// never opens the device.
#include <CLI/CLI.hpp>

#include <ostream>
#include <string>
#include <system_error>

#include "app/port_settings.h"
#include "base/format.h"
#include "cli/cli_session.h"
#include "cli/command.h"
#include "cli/exit_status.h"
#include "cli/json_events.h"
#include "cli/option_checks.h"
#include "platform/files.h"
#include "platform/port_table.h"
#include "platform/program_home.h"
#include "platform/system_check.h"
#include "platform/translation.h"

namespace corvane::cli {
namespace {

// The ini file the desktop program uses when it is installed beside this program.
std::filesystem::path DesktopProgramIni() {
  const std::filesystem::path folder = ExecutablePath().parent_path();
  std::filesystem::path home =
      ProgramHome(folder / "corvane", PathFromUtf8(CORVANE_INSTALLED_BINDIR));
  return home.replace_extension(".ini");
}

std::string_view KindName(FindingKind kind) {
  switch (kind) {
    case FindingKind::Problem:
      return "problem";
    case FindingKind::Note:
      return "note";
    case FindingKind::Ok:
      break;
  }
  return "ok";
}

// The line as a person reads it: the kind, then the finding.
std::string Line(const SystemFinding& finding) {
  switch (finding.kind) {
    case FindingKind::Problem:
      return FormatValues(Tr("problem: %1"), {finding.text});
    case FindingKind::Note:
      return FormatValues(Tr("note: %1"), {finding.text});
    case FindingKind::Ok:
      break;
  }
  return FormatValues(Tr("ok: %1"), {finding.text});
}

class DoctorCommand final : public Command {
 public:
  void Define(CLI::App& command) override {
    command.description(
        Tr("Check that this machine is ready for the device, one line each, marked \"problem\",\n"
           "\"note\" or \"ok\", with what to do about every problem: a device with USB id\n"
           "04d8:000a is plugged in, and its port; this user may open that port; no other\n"
           "program holds it open; ModemManager is not running or leaves the port alone;\n"
           "brltty is not there to take it; the udev rule is installed and applies to the\n"
           "attached device (its udev properties, group and mode); this user is in the group\n"
           "dialout; each [Ports] mapping of corvane-cli.ini beside this program names the\n"
           "device's port or at least a device file. Opens no port. With --json, one event\n"
           "\"finding\" a line. Exit status 0 when there is no problem (notes do not count),\n"
           "1 otherwise. Linux only."));
    command
        .add_option("--ini", ini_,
                    Tr("the ini file whose [Ports] section is checked (default: corvane-cli.ini\n"
                       "beside this program, the one every command reads)"))
        ->type_name("FILE")
        ->check(NonEmpty());
  }

  int Run(Session& session) override {
    if (!SystemChecksApply()) {
      throw UsageError(
          Tr("doctor checks a Linux system (device rights, udev, ModemManager); on Windows the "
             "Device Manager lists the device's COM port"));
    }
    std::ostream& out = session.Host().Out();
    JsonEvents* events = session.Events();
    SystemCheckInputs inputs = SystemCheckInputsOfThisProcess();
    const std::filesystem::path ini = ini_.empty() ? session.Env().iniFile : PathFromUtf8(ini_);
    inputs.iniFile = PathToUtf8(ini);

    int problems = 0;
    auto print = [&](const SystemFinding& finding) {
      out << Line(finding) << '\n';
      if (events)
        events->Other("finding",
                      {{"kind", std::string(KindName(finding.kind))}, {"text", finding.text}});
      if (finding.kind == FindingKind::Problem) ++problems;
    };

    PortTable table;
    try {
      if (!ini.empty()) LoadPortTable(ini, table);  // a missing file maps nothing
    } catch (const std::exception& e) {
      print({FindingKind::Problem,
             FormatValues(Tr("%1 Check the rights on the file %2."), {e.what(), inputs.iniFile})});
    }
    for (const SystemFinding& finding : CheckSystem(inputs, table)) print(finding);
    // The desktop program keeps a mapping of its own, which this one does not read.
    const std::filesystem::path desktop = DesktopProgramIni();
    std::error_code ec;
    if (ini_.empty() && desktop != ini && std::filesystem::exists(desktop, ec)) {
      PortTable desktopTable;
      try {
        LoadPortTable(desktop, desktopTable);
      } catch (const std::exception&) {
      }
      if (!desktopTable.Overrides().empty()) {
        print({FindingKind::Note,
               FormatValues(Tr("The desktop program's ini file %1 maps ports of its own, which "
                               "corvane-cli does not read; to check them: corvane-cli doctor "
                               "--ini %1"),
                            {PathToUtf8(desktop)})});
      }
    }

    const std::string summary =
        problems == 0 ? Tr("No problem found.")
                      : FormatValues(Tr("Problems found: %1."), {std::to_string(problems)});
    out << summary << '\n' << std::flush;
    session.SetClosingMessage(summary);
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
