// `info`: the device's type and version, from one cmdConnect.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <ostream>

#include "base/scope_exit.h"
#include "boot/bootloader_commands.h"
#include "boot/device_connection.h"
#include "cli/cli_session.h"
#include "cli/command.h"
#include "cli/exit_status.h"
#include "link/tsl_rs.h"

namespace corvane::cli {
namespace {

class InfoCommand final : public Command {
 public:
  void Define(CLI::App& command) override {
    command.description(
        "Ask the device's bootloader for its type and version (three attempts, no waiting for a\n"
        "replug) and print them on stdout: \"type T, version 0xVVVV\" (T decimal, V four hex\n"
        "digits). When the device does not answer, the reason goes to stderr and the exit\n"
        "status is 1.");
  }

  int Run(Session& session) override {
    return session.RunStep([&session](StepContext& context) {
      TSL_RS& link = context.link;
      StepResult result;
      if (!FindDevicePort(context)) return result;
      const ScopeExit close([&link] { link.SetActive(false); });
      // The search leaves the device's port open; a given port is opened here.
      if (!link.Opened) link.SetActive(true);
      link.SetBaudRate(kBootloaderBaudRate);
      link.ReplyTimeout = kConnectReplyTimeout;
      SendConnect(link);
      const DeviceIdentity device = ReadConnectReply(link);
      result.device = device;
      char version[8];
      std::snprintf(version, sizeof version, "%04X", static_cast<unsigned>(device.version));
      session.Host().Out() << "type " << static_cast<unsigned>(device.type) << ", version 0x"
                           << version << '\n'
                           << std::flush;
      result.outcome = StepOutcome::Completed;
      return result;
    });
  }
};

}  // namespace

std::unique_ptr<Command> MakeInfoCommand() {
  return std::make_unique<InfoCommand>();
}

}  // namespace corvane::cli
