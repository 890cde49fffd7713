// `cycle FIRMWARE.rom [--dir DIR] [--no-verify]`: the whole service cycle in one command:
// back the settings up, load the firmware, wait for the device to restart, write the settings
// back and read them back. The cycle itself is the core's (RunServiceCycle); the command reads
// its options, shows and reports each step, waits for the device's return, and says where a
// cycle that stopped leaves the device and what to run next.
#include <CLI/CLI.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/host.h"
#include "base/scope_exit.h"
#include "base/texts.h"
#include "boot/location_watch.h"
#include "cli/cli_session.h"
#include "cli/cycle_texts.h"
#include "cli/device_command.h"
#include "cli/device_return.h"
#include "cli/exit_status.h"
#include "cli/firmware_argument.h"
#include "cli/option_checks.h"
#include "cli/step_runner.h"
#include "cli/step_work.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/port_watch.h"
#include "platform/serial_port.h"
#include "platform/translation.h"
#include "settings/service_cycle.h"

namespace corvane::cli {
namespace {

// Every "%s" of `pattern` replaced by `path`.
std::string WithPath(std::string_view pattern, const std::filesystem::path& path) {
  std::string text(pattern);
  const std::string value = PathToUtf8(path);
  for (size_t at = text.find("%s"); at != std::string::npos; at = text.find("%s", at)) {
    text.replace(at, 2, value);
    at += value.size();
  }
  return text;
}

class CycleCommand final : public DeviceCommand {
 public:
  void Define(CLI::App& command) override {
    command.description(
        Tr("The whole service cycle on one device, in four steps:\n"
           "  1. backup: read the settings into a new backup file in --dir (default: the current\n"
           "     directory), named as backup names it (2017_11_25_09_05.nast);\n"
           "  2. flash: load FIRMWARE, which must be meant for the device (checked before\n"
           "     anything is read);\n"
           "  3. wait: watch the device restart and come back, on whatever port: it is followed\n"
           "     by its place on the USB bus (by its port where the system tells no place);\n"
           "  4. restore: write the saved settings back and read them back to check them.\n"
           "Each step's title (\"Шаг 1 из 4: ...\") and progress go to stderr, the product's\n"
           "messages as each step shows them (stdout for what is done, stderr for errors); the\n"
           "last line on stdout says the cycle is done and names the backup file. Only the device\n"
           "that was backed up gets the settings back (another type or version answering after\n"
           "the restart gets nothing), and they are the bytes the backup saved (a backup file\n"
           "changed meanwhile is not used: the saved bytes go to a new file instead). A cycle\n"
           "that stops says what the device now holds and what to run next."));
    command.add_option("FIRMWARE", file_, Tr("the \".rom\" image"))
        ->type_name("")
        ->required()
        ->check(NonEmpty());
    command.add_option("--dir", given_, Tr("the folder for the backup file"))
        ->type_name("DIR")
        ->check(NonEmpty());
    command.add_flag("--no-verify", noVerify_,
                     Tr("do not read the settings memory before and after the restore to check "
                        "it"));
    AddAllOption(command, TrNoop("the backup folder"));
  }

  void Prepare() override {
    // The firmware and the folder are checked before anything touches the device; the update
    // then works on the bytes read here.
    firmware_ = ReadFirmwareArgument(file_);
    folder_ = BackupFolderOption(given_);
  }
  std::filesystem::path LogFolder() const override { return folder_; }

  int RunOnDevice(Session& session) const override {
    StepContext& context = session.Context();
    context.backupFolder = folder_;
    Front front(session, firmware_);
    CycleInput input;
    input.firmware = firmware_.file;
    input.firmwareFor = firmware_.device;
    input.verify = !noVerify_;
    input.backupChangedFormat = cli_text::kBackupFileChangedFormat;
    const CycleResult cycle = RunServiceCycle(context, session.Settings(), input, front);
    return Closing(session, cycle, front.Status());
  }

 private:
  // The command line's part in the cycle: each step announced and reported as its own command
  // would, and the wait for the device's restart shown as it goes.
  class Front final : public CycleFront {
   public:
    Front(Session& session, const FirmwareArgument& firmware)
        : session_(session), firmware_(firmware), runner_(session) {}

    StepResult RunStep(CyclePhase phase,
                       const std::function<StepResult(StepContext&)>& step) override {
      TerminalHost& host = session_.Host();
      switch (phase) {
        case CyclePhase::Backup:
          Holds(cli_text::kCycleBackupFailed);
          host.SetWork(BackupWork());
          runner_.Begin("backup", cli_text::kCycleBackupStep);
          break;
        case CyclePhase::Flash:
          Holds(cli_text::kCycleFlashNothingWrittenFormat);
          host.SetWork(firmware_.work);
          runner_.Begin("flash", cli_text::kCycleFlashStep);
          break;
        default:
          // Until the settings are read back as written, they may be half written.
          Holds(cli_text::kCycleRestoreFailedFormat);
          runner_.Begin("restore", cli_text::kCycleRestoreStep);
          break;
      }
      StepReport report;
      if (phase == CyclePhase::Flash) {
        // From the first erase on the firmware is incomplete until the update ends.
        const std::function<void(bool)> given = host.onProgramming;
        host.onProgramming = [this, given](bool begins) {
          if (given) given(begins);
          if (begins) Holds(cli_text::kCycleFlashFailedFormat);
        };
        const ScopeExit putBack([&host, given] { host.onProgramming = given; });
        // The flash's closing advice to unplug the device in 10 seconds is not the cycle's: it
        // watches for the restart itself and says what to do if none comes.
        const std::string done(text::kFirmwareDone);
        host.SilenceInfo(done);
        const ScopeExit heard([&host] { host.SilenceInfo({}); });
        report = runner_.Run([&step, &done](StepContext& context) {
          StepResult result = step(context);
          if (result.message == done) result.message.clear();
          return result;
        });
      } else {
        report = runner_.Run(step);
      }
      status_ = report.status;
      if (phase == CyclePhase::Backup) saved_ = report.writtenFile;
      StepResult result;
      result.outcome = report.outcome;
      result.failure = report.failure;
      result.device = report.device;
      result.writtenFile = std::move(report.writtenFile);
      result.writtenBytes = std::move(report.writtenBytes);
      result.message = std::move(report.message);
      return result;
    }

    std::optional<int32_t> WaitForReturn(const DeviceDeparture& departure) override {
      Holds(cli_text::kCycleWaitCancelledFormat);
      session_.Host().SetWork({});
      runner_.Begin("wait", cli_text::kCycleWaitStep);
      std::optional<int32_t> port = departure.port;
      ReturnResult result;
      if (departure.location.empty()) {
        // The watch lives until the cycle ends: closing it can take a Linux kernel tens of
        // milliseconds (it waits for a grace period), which would delay the restore's first
        // probe.
        watch_ = CreatePortWatch(session_.PortPath(departure.port));
        result = Wait(*watch_);
      } else {
        PortSystem& ports = session_.Ports();
        LocationWatch watch(session_.Devices(), session_.Env().clock, departure.location,
                            departure.port, [&ports](int32_t n) { return ports.Probe(n); });
        result = Wait(watch);
        if (result == ReturnResult::Back) port = watch.ReturnedPort();
        // A device that never left the bus is wherever the list names it now.
        if (result == ReturnResult::NeverLeft) {
          if (const auto now = PortAtLocation(session_.Devices(), departure.location)) port = now;
        }
      }
      if (result == ReturnResult::Cancelled) {
        const std::string closing = WithPath(cli_text::kCycleWaitCancelledFormat, saved_);
        session_.ShowClosingError(closing);
        runner_.Finish(StepOutcome::Cancelled, kExitCancelled, closing);
        status_ = kExitCancelled;
        return std::nullopt;
      }
      runner_.Finish(StepOutcome::Completed, kExitDone);
      return port;
    }

    int Status() const { return status_; }

   private:
    // What the device would hold if a signal ended the run now ("%s": the backup file).
    void Holds(std::string_view format) {
      const auto& told = session_.Env().console.holdsIfStopped;
      if (told) told(WithPath(format, saved_));
    }

    // Watches the device until it has restarted; shows how long it has been and what the
    // person may do.
    ReturnResult Wait(PortWatch& watch) {
      std::unique_ptr<ProgressWindow> progress = session_.Host().CreateProgress();
      progress->SetCancelVisible(true);
      progress->SetGaugeVisible(false);
      uint64_t shownSecond = UINT64_MAX;
      ReturnPhase shownPhase = ReturnPhase::Leaving;
      ReturnWait wait;
      wait.cancelled = [&progress](uint64_t) { return progress->Cancelled(); };
      wait.show = [&](ReturnPhase phase, uint64_t elapsedMs) {
        const uint64_t second = elapsedMs / 1000;
        // On a terminal the line is redrawn every second; in a log a line every 10 s will do.
        const uint64_t step = session_.Env().stderrIsTerminal ? 1 : 10;
        if (phase == shownPhase && second / step == shownSecond / step) return;
        shownPhase = phase;
        shownSecond = second;
        progress->SetLabel(FormatValues(
            Tr("%1 (%2 s)"), {phase == ReturnPhase::Leaving ? cli_text::kWaitingForLeave
                                                            : cli_text::kWaitingForReturn,
                              std::to_string(second)}));
      };
      return WaitForDeviceReturn(watch, session_.Env().clock, wait);
    }

    Session& session_;
    const FirmwareArgument& firmware_;
    StepRunner runner_;
    std::unique_ptr<PortWatch> watch_;
    std::filesystem::path saved_;
    int status_ = kExitFailed;
  };

  // Says where the cycle stopped and what the device now holds; the exit status.
  int Closing(Session& session, const CycleResult& cycle, int status) const {
    const std::filesystem::path& saved = cycle.backupFile;
    switch (cycle.phase) {
      case CyclePhase::Backup:
        if (cycle.outcome == StepOutcome::Failed) {
          session.ShowClosingError(std::string(cli_text::kCycleBackupFailed));
        }
        return status;
      case CyclePhase::Flash:
        session.ShowClosingError(WithPath(cycle.failure == FailureReason::FirmwareIncomplete
                                              ? cli_text::kCycleFlashFailedFormat
                                              : cli_text::kCycleFlashNothingWrittenFormat,
                                          saved));
        return status;
      case CyclePhase::Wait:
        if (cycle.returnUntold) {
          session.ShowClosingError(FormatValues(
              Tr("The cycle stopped at step 3: the system names no place on the USB bus for this "
                 "device, so it is known by its port name alone, and another device restarted "
                 "at the same time: the device now on its port may be the other one. Nothing "
                 "was written. The firmware is loaded; the settings backup: %1. Make sure the "
                 "device on the port is this one, then write them: corvane-cli restore %1"),
              {PathToUtf8(saved)}));
          return kExitFailed;
        }
        return kExitCancelled;  // said as the wait ended
      case CyclePhase::Restore:
        break;
    }
    if (cycle.outcome == StepOutcome::Completed) {
      const std::string closing = WithPath(
          noVerify_ ? cli_text::kCycleDoneUnverifiedFormat : cli_text::kCycleDoneFormat, saved);
      session.Host().ShowInfo(closing);
      session.SetClosingMessage(closing);
      return kExitDone;
    }
    if (cycle.backupFileChanged) {
      session.ShowClosingError(SavedAgainText(cycle));
      return kExitFailed;
    }
    switch (cycle.failure) {
      case FailureReason::AnotherDevice:
        session.ShowClosingError(WithPath(cli_text::kCycleAnotherDeviceFormat, saved));
        break;
      case FailureReason::LayoutMismatch:
        session.ShowClosingError(WithPath(cli_text::kCycleLayoutRefusedFormat, saved));
        break;
      case FailureReason::SettingsIncomplete:
        session.ShowClosingError(WithPath(cli_text::kCycleRestoreFailedFormat, saved));
        break;
      default:
        session.ShowClosingError(WithPath(cli_text::kCycleRestoreNothingWrittenFormat, saved));
        break;
    }
    return status;
  }

  // The backup file changed under the cycle, and the saved bytes went to a new file (or could
  // not): the closing words.
  static std::string SavedAgainText(const CycleResult& cycle) {
    const std::string saved = PathToUtf8(cycle.backupFile);
    if (!cycle.saveAgainError.empty()) {
      return FormatText(FormatText(cli_text::kCycleBackupLostFormat, saved), cycle.saveAgainError);
    }
    const std::string again = PathToUtf8(cycle.savedAgain);
    return FormatText(FormatText(FormatText(cli_text::kCycleBackupChangedFormat, saved), again),
                      again);
  }

  std::string file_;
  std::string given_;
  bool noVerify_ = false;
  FirmwareArgument firmware_;
  std::filesystem::path folder_;
};

}  // namespace

std::unique_ptr<Command> MakeCycleCommand() {
  return std::make_unique<CycleCommand>();
}

}  // namespace corvane::cli
