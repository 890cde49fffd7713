#pragma once

// How a command of the program is made. Each command lives in a file of its own
// (command_<name>.cpp) that defines a factory, and is listed once in command_table.cpp.
#include <memory>
#include <span>

namespace CLI {
class App;
}

namespace corvane::cli {

class Session;

class Command {
 public:
  virtual ~Command() = default;
  // Declares the command's own arguments and options on its subcommand.
  virtual void Define(CLI::App& command) = 0;
  // Runs the command and gives the exit status (exit_status.h). Input that is wrong or
  // cannot be read is reported before anything touches a port: throw UsageError (status 2).
  virtual int Run(Session& session) = 0;
};

struct CommandEntry {
  const char* name;
  // The command's lines in the usage text: its synopsis, then what it does, indented by two
  // blanks, each line ended by a line feed.
  const char* usage;
  std::unique_ptr<Command> (*create)();
};

// Every command, in the order the usage text lists them.
std::span<const CommandEntry> CommandTable();

}  // namespace corvane::cli
