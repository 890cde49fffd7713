#include "cli/cli_app.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <memory>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "cli/cli_session.h"
#include "cli/command.h"
#include "cli/exit_status.h"

namespace corvane::cli {

std::string UsageText() {
  std::string usage =
      "corvane-cli: the Corvane service tool from a terminal\n"
      "\n"
      "corvane-cli [--port PORT] [--wait SECONDS] [--trace FILE] [--quiet] COMMAND [ARGS]\n"
      "  --port PORT     COMn, a number n, or a device path (a path is mapped to a free port "
      "number for this run);\n"
      "                  without it the device is searched for (USB 04d8:000a whose name holds "
      "\"Caldervonite\")\n"
      "  --wait SECONDS  stop trying to reach the bootloader after this long and exit 3 "
      "(default: keep trying until Ctrl+C)\n"
      "  --trace FILE    append every frame written and read: milliseconds since start, TX or "
      "RX, the bytes in hex\n"
      "  --quiet         no progress display (it is shown on stderr)\n"
      "  --help          this text\n"
      "\n"
      "commands:\n";
  for (const CommandEntry& entry : CommandTable()) usage += entry.usage;
  usage +=
      "\n"
      "Ctrl+C cancels where the step allows it; pressed again it quits at once, closing the "
      "port.\n"
      "exit status: 0 done, 1 the step failed (the product's message on stderr), 2 bad usage or "
      "unreadable input, 3 cancelled\n";
  return usage;
}

namespace {

int UsageFailure(Environment& environment, const std::string& what) {
  environment.err << "corvane-cli: " << what << "\nRun \"corvane-cli --help\" for the usage.\n";
  return kExitUsage;
}

std::optional<double> ParseSeconds(const std::string& text) {
  double seconds = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, seconds);
  if (error != std::errc() || stop != end || !(seconds >= 0) || seconds > 1e9) return std::nullopt;
  return seconds;
}

}  // namespace

int RunCli(const std::vector<std::string>& arguments, Environment& environment) {
  CLI::App app("corvane-cli", "corvane-cli");
  // A file argument such as /tmp/x.nast is a path on every system, never a "/option".
  app.allow_windows_style_options(false);
  app.set_help_flag();
  bool help = false;
  GlobalOptions options;
  std::string waitText;
  app.add_flag("-h,--help", help);
  app.add_option("--port", options.port);
  app.add_option("--trace", options.trace);
  app.add_flag("-q,--quiet", options.quiet);
  CLI::Option* wait = app.add_option("--wait", waitText);
  // Options may also follow the command: `corvane-cli flash image.rom --port COM3`.
  app.fallthrough();

  std::vector<std::pair<CLI::App*, std::unique_ptr<Command>>> commands;
  for (const CommandEntry& entry : CommandTable()) {
    CLI::App* sub = app.add_subcommand(entry.name);
    sub->set_help_flag();
    std::unique_ptr<Command> command = entry.create();
    command->Define(*sub);
    commands.emplace_back(sub, std::move(command));
  }

  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError& error) {
    if (help) {
      environment.out << UsageText();
      return kExitDone;
    }
    return UsageFailure(environment, error.what());
  }
  if (help) {
    environment.out << UsageText();
    return kExitDone;
  }
  Command* chosen = nullptr;
  for (auto& [sub, command] : commands) {
    if (sub->parsed()) chosen = command.get();
  }
  if (!chosen) {
    return UsageFailure(environment, "a command is needed");
  }
  if (wait->count() > 0) {
    options.waitSeconds = ParseSeconds(waitText);
    if (!options.waitSeconds)
      return UsageFailure(environment,
                          "--wait " + waitText + ": give a number of seconds, 0 or more");
  }

  try {
    Session session(environment, options);
    return chosen->Run(session);
  } catch (const UsageError& error) {
    environment.err << error.what() << '\n';
    return kExitUsage;
  } catch (const std::exception& error) {
    environment.err << error.what() << '\n';
    return kExitFailed;
  }
}

}  // namespace corvane::cli
