#include <QApplication>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "main_form.h"
#include "platform/files.h"
#include "platform/program_home.h"
#include "platform/single_instance.h"
#include "qt_translations.h"

namespace {

constexpr char kUsage[] =
    "Usage: corvane [--help] [--version]\n"
    "The desktop service tool for devices built around a PIC32MZ microcontroller (USB CDC\n"
    "serial port, USB id 04d8:000a): back the device's settings up into a \".nast\" file, load\n"
    "a new firmware image (\".rom\") into its flash, and write the saved settings back.\n"
    "\n"
    "The program keeps its settings in corvane.ini beside itself, and writes backups into that\n"
    "folder. Installed in a system folder, it keeps both in the user's configuration folder\n"
    "instead: $XDG_CONFIG_HOME/corvane (by default ~/.config/corvane). The ini section [Ports]\n"
    "maps port numbers to device paths (COM5=/dev/pts/7). Only one copy runs at a time.\n"
    "\n"
    "Options:\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "corvane-cli(1) does the same steps from a terminal; `corvane-cli doctor` checks that the\n"
    "device, its port and the access rights are in order.\n";

// --help and --version are answered before any window or single-instance claim.
int AnswerInformationOption(const char* option) {
  if (std::strcmp(option, "--help") == 0 || std::strcmp(option, "-h") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (std::strcmp(option, "--version") == 0) {
    std::fputs("corvane " CORVANE_VERSION "\n", stdout);
    return 0;
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (const int status = AnswerInformationOption(argv[i]); status >= 0) return status;
  }

  std::filesystem::path executable = corvane::ExecutablePath();
  if (executable.empty() && argc > 0) {
    executable = std::filesystem::absolute(corvane::PathFromUtf8(argv[0]));
  }
  // A second copy under the same executable file name ends at once, without a message.
  const auto claim = corvane::ClaimSingleInstance(corvane::PathToUtf8(executable.filename()));
  if (!claim) return 0;

  // The installed program cannot write beside itself; it keeps its ini file and backups in the
  // user's configuration folder. A folder that cannot be made is reported by the window.
  const std::filesystem::path home =
      corvane::ProgramHome(executable, corvane::PathFromUtf8(CORVANE_INSTALLED_BINDIR));
  std::error_code ignored;
  if (home != executable) std::filesystem::create_directories(home.parent_path(), ignored);

  QApplication application(argc, argv);
  corvane::gui::InstallRussianQtTranslations(application);
  corvane::gui::TMainForm mainForm(corvane::gui::SystemMainFormOptions(home));
  mainForm.show();
  return application.exec();
}
