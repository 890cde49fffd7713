/*
 * Maps each command name typed on the command line to the factory that creates its command. A new
 * command needs both a declaration here and a row in the table.
 */
#include "cli/command.h"

namespace corvane::cli {

// One factory per command file.
std::unique_ptr<Command> MakeInfoCommand();
std::unique_ptr<Command> MakePortsCommand();
std::unique_ptr<Command> MakeFlashCommand();
std::unique_ptr<Command> MakeBackupCommand();
std::unique_ptr<Command> MakeRestoreCommand();
std::unique_ptr<Command> MakeCycleCommand();
std::unique_ptr<Command> MakeLoadACommand();
std::unique_ptr<Command> MakeLoadBCommand();
std::unique_ptr<Command> MakeDoctorCommand();
std::unique_ptr<Command> MakeInspectCommand();

std::span<const CommandEntry> CommandTable() {
  // Static because the returned span only points at the rows: a plain local array would be gone
  // once the function returns.
  static const CommandEntry table[] = {
      {"info", MakeInfoCommand},       {"ports", MakePortsCommand},
      {"backup", MakeBackupCommand},   {"flash", MakeFlashCommand},
      {"restore", MakeRestoreCommand}, {"cycle", MakeCycleCommand},
      {"load-a", MakeLoadACommand},    {"load-b", MakeLoadBCommand},
      {"doctor", MakeDoctorCommand},   {"inspect", MakeInspectCommand},
  };
  return table;
}

}  // namespace corvane::cli
