#include <iostream>

#include "app/ini_file.h"
#include "cli/cli_app.h"
#include "cli/cli_session.h"
#include "cli/console.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/device_list.h"
#include "platform/files.h"
#include "platform/priority.h"
#include "platform/serial_port.h"

int main(int argc, char** argv) {
  using namespace corvane;
  cli::PrepareConsole();
  cli::InstallInterruptHandler();
  cli::Environment environment{
      std::cout,
      std::cerr,
      SystemClock(),
      SystemPriority(),
      [](const PortTable& table) { return CreateSystemPortSystem(table); },
      [](const PortTable& table) { return CreateSystemDeviceList(table); },
      [] { return cli::InterruptCount(); },
      cli::StderrIsTerminal(),
      cli::StdinIsTerminal(),
      // The "Ports" mapping of corvane-cli.ini beside the program, as the desktop program
      // reads its own.
      TMIniFile::PathFor(ExecutablePath()),
  };
  // UTF-8 arguments on every system, so file names outside the ANSI code page survive.
  return cli::RunCli(CommandLineArguments(argc, argv), environment);
}
