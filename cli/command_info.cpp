// `info`: the device's type and version, from one cmdConnect; with --wait it keeps looking
// for the device and asking it until it answers or the time is up.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "base/host.h"
#include "base/scope_exit.h"
#include "base/texts.h"
#include "boot/bootloader_commands.h"
#include "boot/device_connection.h"
#include "cli/cli_session.h"
#include "cli/command.h"
#include "cli/exit_status.h"
#include "link/link_error.h"
#include "link/tsl_rs.h"
#include "platform/clock.h"
#include "platform/translation.h"

namespace corvane::cli {
namespace {

// While the device's port is not there, it is looked for this often; a device that is there
// but does not answer is asked again after the connection loop's own pause.
constexpr uint32_t kLookAgainMs = 250;

// cmdConnect on the open port (three attempts); throws LinkError when it goes unanswered.
DeviceIdentity AskDevice(TSL_RS& link) {
  link.SetBaudRate(kBootloaderBaudRate);
  link.ReplyTimeout = kConnectReplyTimeout;
  SendConnect(link);
  return ReadConnectReply(link);
}

// Opens the device's port without a word when there is none: the port --port names once it
// is there, or the one the search finds.
bool OpenPortIfThere(Session& session, StepContext& context) {
  TSL_RS& link = context.link;
  if (!session.PortGiven()) return OpenDevicePort(context) && link.Opened;
  const int32_t number = link.PortNumber;
  // A port that was not there at the last scan is only opened once a scan finds it: opening
  // it before would fall back to another port.
  if (!link.IsAvailable(number)) link.ScanPorts();
  // (A port above the scanned table is looked at alone.)
  if (!link.ProbePortAbove(number)) return false;
  link.OpenPort(number);
  return link.Opened && link.PortNumber == number;
}

// The --wait loop: looks for the device and asks it until it answers, Ctrl+C is pressed or
// --wait runs out (Cancelled).
StepResult WaitForAnswer(Session& session, StepContext& context) {
  TSL_RS& link = context.link;
  StepResult result;
  std::unique_ptr<ProgressWindow> progress = context.host.CreateProgress();
  progress->SetCancelVisible(true);
  progress->SetGaugeVisible(false);
  progress->SetLabel(std::string(text::kCannotConnect));
  for (;;) {
    uint32_t pause = kLookAgainMs;
    if (OpenPortIfThere(session, context)) {
      const ScopeExit close([&link] { link.SetActive(false); });
      try {
        result.device = AskDevice(link);
        result.outcome = StepOutcome::Completed;
        return result;
      } catch (const LinkError&) {
        // Not answering yet: asked again after the pause.
        pause = kConnectRetryPauseMs;
      }
    }
    // Said at the end when the wait runs out: why the device's port could not be opened.
    result.portFailure = link.LastOpenFailure();
    context.host.ProcessMessages();
    if (progress->Cancelled()) break;
    const std::optional<uint64_t> left = progress->MsUntilGivingUp();
    context.clock.SleepMs(left ? static_cast<uint32_t>(std::min<uint64_t>(pause, *left)) : pause);
    if (progress->Cancelled()) break;
  }
  result.outcome = StepOutcome::Cancelled;
  return result;
}

StepResult AskOnce(StepContext& context) {
  TSL_RS& link = context.link;
  StepResult result;
  if (!FindDevicePort(context)) return result;
  const ScopeExit close([&link] { link.SetActive(false); });
  // The search leaves the device's port open; a given port is opened here.
  if (!link.Opened) link.SetActive(true);
  result.device = AskDevice(link);
  result.outcome = StepOutcome::Completed;
  return result;
}

class InfoCommand final : public Command {
 public:
  void Define(CLI::App& command) override {
    command.description(Tr(
        "Ask the device's bootloader for its type and version and print them on stdout:\n"
        "\"type T, version 0xVVVV\" (T decimal, V four hex digits). Without --wait it asks once\n"
        "(three attempts); when the device does not answer, the reason goes to stderr and the\n"
        "exit status is 1. With --wait SECONDS it keeps looking for the device (a --port that\n"
        "is not there yet included) and asking it until it answers, and exits 3 when the time\n"
        "is up."));
  }

  bool AwaitsGivenPort() const override { return true; }

  int Run(Session& session) override {
    // With --wait, a device chosen with --device may still be on its way.
    session.ChooseDevice(session.Waits());
    return session.RunStep([&session](StepContext& context) {
      const StepResult result =
          session.Waits() ? WaitForAnswer(session, context) : AskOnce(context);
      if (result.outcome == StepOutcome::Completed) {
        char version[8];
        std::snprintf(version, sizeof version, "%04X",
                      static_cast<unsigned>(result.device->version));
        session.Host().Out() << "type " << static_cast<unsigned>(result.device->type)
                             << ", version 0x" << version << '\n'
                             << std::flush;
      }
      return result;
    });
  }
};

}  // namespace

std::unique_ptr<Command> MakeInfoCommand() {
  return std::make_unique<InfoCommand>();
}

}  // namespace corvane::cli
