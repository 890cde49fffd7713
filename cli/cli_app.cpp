#include "cli/cli_app.h"

#include <CLI/CLI.hpp>

#include <memory>
#include <optional>
#include <ostream>
#include <tuple>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/texts.h"
#include "cli/all_devices.h"
#include "cli/cli_session.h"
#include "cli/command.h"
#include "cli/device_command.h"
#include "cli/exit_status.h"
#include "cli/help_formatter.h"
#include "cli/json_events.h"
#include "cli/number_option.h"
#include "cli/option_checks.h"
#include "cli/usage_error_text.h"
#include "cli/value_lines.h"
#include "platform/clock.h"
#include "platform/translation.h"

namespace corvane::cli {
namespace {

// Help is laid out for 100 columns whatever the terminal, so that the README can show it word
// for word.
constexpr size_t kHelpColumn = 26;

constexpr const char* kProgramDescription = TrNoop(
    "corvane-cli: the Corvane service tool from a terminal. It backs a device's settings up,\n"
    "loads new firmware into it and writes the settings back, as the desktop program does.");

constexpr const char* kExitStatusText = TrNoop(
    "Ctrl+C cancels where the step allows it; pressed again it quits at once, closing the port.\n"
    "While a firmware update writes the flash, the first Ctrl+C only warns (stopping would leave\n"
    "the firmware incomplete), the second stops after the page being written, the third quits.\n"
    "exit status: 0 done, 1 the step failed (the product's message on stderr), 2 cannot start:\n"
    "bad usage, unusable input or a port that cannot be opened (nothing is sent to the device),\n"
    "3 cancelled (Ctrl+C, --wait, or a restore not confirmed), 4 the output went away (a closed\n"
    "pipe, a full disk): the step ran to its end or stopped where it safely could");

constexpr const char* kCommandFooter = TrNoop(
    "The options of corvane-cli itself (--port, --device, --wait, --trace, --quiet, --json) may\n"
    "come before or after the command.");

constexpr AmountRule kWaitRule{0, 1e9, false, TrNoop("a number of seconds from 0 to 1000000000")};

// Whether --json is among the arguments, read before CLI11 reads them (a command line it cannot
// parse still ends with the closing event); "--" ends the options.
bool JsonAsked(const std::vector<std::string>& arguments) {
  for (size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] == "--") break;
    if (arguments[i] == "--json" || arguments[i].starts_with("--json=")) return true;
  }
  return false;
}

// Whether --help was given to the program or to its command.
bool HelpAsked(const CLI::App& app) {
  if (app.get_help_ptr()->count() > 0) return true;
  for (const CLI::App* command : app.get_subcommands()) {
    if (command->get_help_ptr()->count() > 0) return true;
  }
  return false;
}

void DefineProgram(CLI::App& app, GlobalOptions& options, double& waitSeconds) {
  app.formatter(MakeHelpFormatter());
  app.description(Tr(kProgramDescription));
  app.get_formatter()->column_width(kHelpColumn);
  // The formatter translates labels and headings as it prints them.
  app.get_formatter()->label("SUBCOMMAND", "COMMAND");
  app.get_formatter()->label("SUBCOMMANDS", "COMMANDS");
  app.get_formatter()->label("Positionals", "Arguments");
  // A file argument such as /tmp/x.nast is a path on every system, never a "/option".
  app.allow_windows_style_options(false);
  app.set_help_flag("-h,--help", Tr("print this help with every command's options, and exit"));
  app.set_version_flag("--version", "corvane-cli " CORVANE_VERSION,
                       Tr("print the program's version and exit"));
  app.add_option("--port", options.port,
                 Tr("COMn, a number n from 1 to 256, or a device path (a path is given a free\n"
                    "port number for this run); without it the device is searched for (USB\n"
                    "04d8:000a whose name holds \"Caldervonite\")"))
      ->type_name("PORT")
      ->check(NonEmpty());
  app.add_option("--device", options.device,
                 Tr("the device plugged in at LOCATION, as `ports` shows it (\"1-1.4.2\" on "
                    "Linux:\nbus 1, hub ports 1, 4, 2; \"Port_#0002.Hub_#0004\" on Windows); with "
                    "several\ndevices attached a command that works on one needs it (or --port). "
                    "Not\nwith --port or --all"))
      ->type_name("LOCATION")
      ->check(NonEmpty());
  AddAmountOption(app, "--wait", waitSeconds, kWaitRule,
                  Tr("stop trying to reach the bootloader after this long and exit 3 (default:\n"
                     "keep trying until Ctrl+C)"))
      ->type_name("SECONDS");
  app.add_option("--trace", options.trace,
                 Tr("append every frame written and read to FILE, a regular file: milliseconds\n"
                    "since start, TX or RX (or DISCARDED: bytes read away before a request, as\n"
                    "a late answer to an earlier one), the bytes in hex (a folder, a device or a\n"
                    "pipe is refused, exit status 2; a write that fails later is said once and\n"
                    "the step goes on)"))
      ->type_name("FILE")
      ->check(NonEmpty());
  app.add_flag("-q,--quiet", options.quiet, Tr("no progress display (it is shown on stderr)"));
  app.add_flag("--json", options.json,
               Tr("one JSON object per line on stdout for each step, its progress, the device,\n"
                  "each file written, each message and the end (docs/JSON.md); the person's\n"
                  "text then goes to stderr"));
  // Options may also follow the command: `corvane-cli flash image.rom --port COM3`.
  app.fallthrough();
}

std::string HelpText(const CLI::App& app) {
  // With a command chosen, CLI11 gives that command's help; without one, the whole program's.
  return app.help(
      "", app.get_subcommands().empty() ? CLI::AppFormatMode::All : CLI::AppFormatMode::Normal);
}

}  // namespace

int RunCli(const std::vector<std::string>& arguments, Environment& environment) {
  const uint64_t startedAt = environment.clock.NowMs();
  // Known for sure once the command line has been read; until then, as far as it can be.
  bool json = JsonAsked(arguments);
  std::string commandName;
  // Every way the run ends goes through here: the output that went away gives status 4 (but a
  // usage error, which comes before any step, stays 2), and with --json the closing event is
  // the last line.
  std::optional<JsonEvents> events;
  nlohmann::json closingValues;  // the values behind a usage error's message, when it has any
  const auto end = [&](int status, const std::string& message, bool closingEvent = true) {
    const ConsoleHooks& console = environment.console;
    const auto lost = [&] {
      environment.out.flush();
      environment.err.flush();
      return console.outputLost && console.outputLost();
    };
    if (lost() && status != kExitUsage) status = kExitOutputLost;
    if (json && closingEvent && (!console.claimJsonEnding || console.claimJsonEnding())) {
      if (!events) events.emplace(environment.out, environment.clock);
      events->Finished(commandName, status, message, environment.clock.NowMs() - startedAt,
                       closingValues.is_null() ? nullptr : &closingValues);
      if (console.jsonEndingWritten) console.jsonEndingWritten();
    }
    if (lost() && status != kExitUsage) status = kExitOutputLost;
    return status;
  };
  const auto usage = [&](const std::string& what) {
    environment.err << "corvane-cli: " << what << '\n'
                    << Tr("Run \"corvane-cli --help\" for the usage.") << '\n';
    return end(kExitUsage, what);
  };

  CLI::App app("", "corvane-cli");
  GlobalOptions options;
  double waitSeconds = 0;
  DefineProgram(app, options, waitSeconds);

  std::vector<std::pair<CLI::App*, std::unique_ptr<Command>>> commands;
  std::vector<std::string> everyDeviceCommands;  // the commands that have --all
  for (const CommandEntry& entry : CommandTable()) {
    CLI::App* sub = app.add_subcommand(entry.name);
    sub->group("Commands");
    sub->set_help_flag("-h,--help", Tr("print this command's help and exit"));
    std::unique_ptr<Command> command = entry.create();
    command->Define(*sub);
    // The long story of --all is told once: at the end of the program's help, and at the end
    // of the help of each command that has it; the option itself gets one line.
    const bool everyDevice = sub->get_option_no_throw("--all") != nullptr;
    sub->footer(std::string(Tr(kCommandFooter)) + "\n" +
                (everyDevice ? "\n" + EveryDeviceHelp({entry.name}) + "\n\n" : std::string()) +
                Tr(kExitStatusText));
    if (everyDevice) everyDeviceCommands.emplace_back(entry.name);
    commands.emplace_back(sub, std::move(command));
  }
  app.footer((everyDeviceCommands.empty() ? std::string()
                                          : EveryDeviceHelp(everyDeviceCommands) + "\n\n") +
             Tr(kExitStatusText));
  // The command the line names, as far as it was read.
  const auto chosen = [&commands]() -> std::pair<Command*, std::string> {
    for (auto& [sub, command] : commands) {
      if (sub->parsed()) return {command.get(), sub->get_name()};
    }
    return {nullptr, {}};
  };

  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::CallForHelp&) {
    environment.out << HelpText(app);
    return end(kExitDone, {}, false);
  } catch (const CLI::CallForVersion& version) {
    environment.out << version.what() << '\n';
    return end(kExitDone, {}, false);
  } catch (const CLI::ParseError& error) {
    if (HelpAsked(app)) {
      environment.out << HelpText(app);
      return end(kExitDone, {}, false);
    }
    commandName = chosen().second;
    return usage(UsageErrorText(error));
  } catch (const UsageError& error) {
    if (HelpAsked(app)) {
      environment.out << HelpText(app);
      return end(kExitDone, {}, false);
    }
    commandName = chosen().second;
    return usage(error.what());
  }
  json = options.json;
  Command* command = nullptr;
  std::tie(command, commandName) = chosen();
  if (!command) return usage(Tr("a command is needed"));
  if (app.count("--wait") > 0) options.waitSeconds = waitSeconds;
  options.awaitGivenPort = command->AwaitsGivenPort();
  auto* onEveryDevice = dynamic_cast<DeviceCommand*>(command);
  if (onEveryDevice && !onEveryDevice->OnEveryDevice()) onEveryDevice = nullptr;
  if (onEveryDevice && !options.port.empty()) {
    return usage(Tr("--all runs on every device found; it cannot be used with --port"));
  }
  if (!options.device.empty() && (onEveryDevice || !options.port.empty())) {
    return usage(std::string(Tr(text::kCliDeviceWithPortOrAll.data())));
  }

  if (options.json) {
    events.emplace(environment.out, environment.clock);
    // From here on a signal that ends the run writes the closing event itself.
    if (environment.console.armJsonEnding) {
      environment.console.armJsonEnding(
          events->SignalEndings(commandName, environment.clock.NowMs() - startedAt));
    }
  }
  std::string message;
  int status = kExitFailed;
  try {
    if (onEveryDevice) {
      status = RunOnEveryDevice(environment, options, *onEveryDevice, events ? &*events : nullptr,
                                message);
    } else {
      Session session(environment, options, events ? &*events : nullptr);
      status = command->Run(session);
      message = session.ClosingMessage();
    }
  } catch (const UsageError& error) {
    environment.err << error.what() << '\n';
    message = error.what();
    status = kExitUsage;
    if (const auto* valued = dynamic_cast<const ValuedUsageError*>(&error)) {
      message = valued->Message();
      closingValues = valued->Values();
    }
  } catch (const std::exception& error) {
    environment.err << error.what() << '\n';
    message = error.what();
    status = kExitFailed;
  }
  return end(status, message);
}

}  // namespace corvane::cli
