#include "app/ini_file.h"
#include "cli/cli_app.h"
#include "cli/cli_session.h"
#include "cli/console.h"
#include "cli/interrupt_state.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/device_list.h"
#include "platform/files.h"
#include "platform/priority.h"
#include "platform/serial_port.h"
#include "platform/translation.h"

int main(int argc, char** argv) {
  using namespace corvane;
  UseUserLanguage("corvane");
  cli::PrepareConsole();
  cli::InstallInterruptHandler();
  cli::InterruptState& interrupts = cli::Interrupts();
  cli::Environment environment{
      cli::ConsoleOut(),
      cli::ConsoleErr(),
      SystemClock(),
      SystemPriority(),
      [](const PortTable& table) { return CreateSystemPortSystem(table); },
      [](const PortTable& table) { return CreateSystemDeviceList(table); },
      [&interrupts] { return interrupts.Level(); },
      cli::StderrIsTerminal(),
      cli::StdinIsTerminal(),
      // The "Ports" mapping of corvane-cli.ini beside the program, as the desktop program
      // reads its own.
      TMIniFile::PathFor(ExecutablePath()),
      {
          [&interrupts](bool begins) {
            begins ? interrupts.EnterProgramming() : interrupts.LeaveProgramming();
          },
          [&interrupts] { return interrupts.OutputLost(); },
          cli::ArmJsonEnding,
          cli::ClaimJsonEnding,
          cli::JsonEndingWritten,
          // Set for each device by a --all run, which alone keeps per-device logs.
          {},
      },
  };
  // UTF-8 arguments on every system, so file names outside the ANSI code page survive.
  return cli::RunCli(CommandLineArguments(argc, argv), environment);
}
