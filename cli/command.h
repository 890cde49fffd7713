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
  // Declares the command's own arguments and options on its subcommand, and describes each,
  // and the command itself, for its help: what it does and what it prints.
  virtual void Define(CLI::App& command) = 0;
  // Runs the command and gives the exit status (exit_status.h). Input that is wrong or
  // cannot be read is reported before anything touches a port: throw UsageError (status 2).
  virtual int Run(Session& session) = 0;
  // Whether, given --wait, the command waits for a --port that is not there yet (it then
  // opens that port only once it has appeared) instead of refusing it.
  virtual bool AwaitsGivenPort() const { return false; }
};

struct CommandEntry {
  const char* name;
  std::unique_ptr<Command> (*create)();
};

// Every command, in the order the help lists them.
std::span<const CommandEntry> CommandTable();

}  // namespace corvane::cli
