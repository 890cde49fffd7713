// `cycle FIRMWARE.rom [--dir DIR] [--no-verify]`: the whole service cycle in one command:
// back the settings up, load the firmware, wait for the device to restart, write the settings
// back and read them back. Each step is the very step its own command runs, so the device
// sees the same requests; the cycle stops at the first step that does not complete and says
// what state the device is in and what to do next.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/host.h"
#include "base/scope_exit.h"
#include "base/texts.h"
#include "boot/firmware_update.h"
#include "boot/input_file.h"
#include "cli/cli_session.h"
#include "cli/cycle_texts.h"
#include "cli/device_command.h"
#include "cli/device_return.h"
#include "cli/exit_status.h"
#include "cli/firmware_argument.h"
#include "cli/option_checks.h"
#include "cli/step_runner.h"
#include "cli/step_work.h"
#include "link/tsl_rs.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/port_watch.h"
#include "settings/backup_file.h"
#include "settings/settings_backup.h"
#include "settings/settings_restore.h"
#include "settings/settings_state.h"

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
        "The whole service cycle: back the settings up, load FIRMWARE, wait for the device to\n"
        "restart, write the settings back and check them. The image must be meant for the\n"
        "device before anything is read; only the device that was backed up gets the\n"
        "settings back (another type or version answering after the restart gets nothing),\n"
        "and they are the bytes the backup saved (a backup file changed meanwhile is not\n"
        "used: the saved bytes are written to a new file instead). A cycle that stops says\n"
        "what the device now holds and what to run next.");
    command.add_option("FIRMWARE", file_, "the \".rom\" image")->required()->check(NonEmpty());
    command.add_option("--dir", given_, "the folder for the backup file")
        ->type_name("DIR")
        ->check(NonEmpty());
    command.add_flag("--no-verify", noVerify_,
                     "do not read the settings memory before and after the restore to check it");
    AddAllOption(command, "the backup folder");
  }

  void Prepare() override {
    // The firmware and the folder are checked before anything touches the device; the update
    // then works on the bytes read here.
    firmware_ = ReadFirmwareArgument(file_);
    folder_ = BackupFolderOption(given_);
  }
  std::filesystem::path LogFolder() const override { return folder_; }

  int RunOnDevice(Session& session) const override {
    const std::filesystem::path& folder = folder_;
    TerminalHost& host = session.Host();
    StepContext& context = session.Context();
    context.backupFolder = folder;
    SettingsState& settings = session.Settings();
    StepRunner runner(session);
    const ScopeExit forget([&context] { context.expectedDevice.reset(); });

    // The image is checked against the device the moment it answers, before a block of its
    // settings is read: an image for another device ends the cycle with nothing done.
    context.expectedDevice = ExpectedDevice{firmware_.device, text::kTypeMismatch};
    host.SetWork(BackupWork());
    runner.Begin("backup", cli_text::kCycleBackupStep);
    const StepReport backup =
        runner.Run([&settings](StepContext& step) { return RunSettingsBackup(step, settings); });
    if (backup.outcome != StepOutcome::Completed) {
      if (backup.outcome == StepOutcome::Failed)
        session.ShowClosingError(std::string(cli_text::kCycleBackupFailed));
      return backup.status;
    }
    const std::filesystem::path saved = backup.writtenFile;
    const std::vector<uint8_t>& savedBytes = backup.writtenBytes;

    // A device that restarts may come back on another device's port when several are away at
    // once (Linux hands out the lowest free ttyACM number), and the restore would then write
    // this backup into another device. So with --all only one device at a time is between its
    // firmware update and its return; the others wait their turn before their update.
    std::unique_lock<std::mutex> away(awayLock_, std::defer_lock);
    if (OnEveryDevice() && !away.try_lock()) {
      host.Err() << cli_text::kWaitingForTurn << '\n' << std::flush;
      away.lock();
    }

    host.SetWork(firmware_.work);
    runner.Begin("flash", cli_text::kCycleFlashStep);
    const StepReport flash =
        runner.Run([this](StepContext& step) { return RunFirmwareUpdate(step, firmware_.file); });
    if (flash.outcome != StepOutcome::Completed) {
      const bool written = flash.failure == FailureReason::FirmwareIncomplete;
      session.ShowClosingError(WithPath(
          written ? cli_text::kCycleFlashFailedFormat : cli_text::kCycleFlashNothingWrittenFormat,
          saved));
      return flash.status;
    }

    host.SetWork({});
    runner.Begin("wait", cli_text::kCycleWaitStep);
    // The watch lives until the cycle ends: closing it can take a Linux kernel tens of
    // milliseconds (it waits for a grace period), which would delay the restore's first probe.
    const std::unique_ptr<PortWatch> watch =
        CreatePortWatch(session.PortPath(session.Link().PortNumber));
    if (WaitForReturn(session, *watch) == ReturnResult::Cancelled) {
      const std::string closing = WithPath(cli_text::kCycleWaitCancelledFormat, saved);
      session.ShowClosingError(closing);
      runner.Finish(StepOutcome::Cancelled, kExitCancelled, closing);
      return kExitCancelled;
    }
    runner.Finish(StepOutcome::Completed, kExitDone);

    // The restart has been seen (or the device never left the bus), so the restore does not
    // ask about replugging. Only the device that was backed up gets its settings, and they are
    // the bytes the backup saved: a backup file that no longer holds them is not used.
    context.expectedDevice = ExpectedDevice{*backup.device, text::kAnotherDeviceFormat};
    bool fileChanged = false;
    const InputFileSource backupFile = [&saved, &savedBytes,
                                        &fileChanged]() -> std::optional<InputFile> {
      std::vector<uint8_t> onDisk;
      try {
        onDisk = ReadWholeFile(saved, kMaxBackupFileReadSize);
      } catch (const FileError&) {
      }
      if (onDisk != savedBytes) {
        fileChanged = true;
        throw FileError(WithPath(cli_text::kBackupFileChangedFormat, saved));
      }
      return InputFile{saved, savedBytes};
    };
    RestoreOptions options;
    options.verify = !noVerify_;
    options.askReplug = false;
    runner.Begin("restore", cli_text::kCycleRestoreStep);
    // Back on its own port: the next device may go. (Its turn is given up only once this
    // step is announced, so that the person's lines tell the turns in their order.)
    if (away.owns_lock()) away.unlock();
    const StepReport restore = runner.Run([&settings, &backupFile, &options](StepContext& step) {
      return RunSettingsRestore(step, settings, backupFile, options);
    });
    if (restore.outcome == StepOutcome::Completed) {
      const std::string closing = WithPath(
          noVerify_ ? cli_text::kCycleDoneUnverifiedFormat : cli_text::kCycleDoneFormat, saved);
      host.ShowInfo(closing);
      session.SetClosingMessage(closing);
      return kExitDone;
    }
    if (fileChanged) {
      session.ShowClosingError(SaveAgain(session, saved, savedBytes));
      return kExitFailed;
    }
    switch (restore.failure) {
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
    return restore.status;
  }

 private:
  // The backup file changed under the cycle: the bytes it saved are written again, under a new
  // name, so that the device's settings are not lost with this run. The closing words.
  static std::string SaveAgain(Session& session, const std::filesystem::path& saved,
                               const std::vector<uint8_t>& bytes) {
    StepContext& context = session.Context();
    try {
      const std::string name = WriteBackupFile(context.backupFolder, context.now(), bytes);
      const std::string again = PathToUtf8(context.backupFolder / PathFromUtf8(name));
      std::string text = FormatText(cli_text::kCycleBackupChangedFormat, PathToUtf8(saved));
      text = FormatText(text, again);
      return FormatText(text, again);
    } catch (const FileError& error) {
      return FormatText(FormatText(cli_text::kCycleBackupLostFormat, PathToUtf8(saved)),
                        error.what());
    }
  }

  // Watches the device's port until the device has restarted; shows how long it has been and
  // what the person may do.
  static ReturnResult WaitForReturn(Session& session, PortWatch& watch) {
    std::unique_ptr<ProgressWindow> progress = session.Host().CreateProgress();
    progress->SetCancelVisible(true);
    progress->SetGaugeVisible(false);
    uint64_t shownSecond = UINT64_MAX;
    ReturnPhase shownPhase = ReturnPhase::Leaving;
    ReturnWait wait;
    wait.cancelled = [&progress](uint64_t) { return progress->Cancelled(); };
    wait.show = [&](ReturnPhase phase, uint64_t elapsedMs) {
      const uint64_t second = elapsedMs / 1000;
      // On a terminal the line is redrawn every second; in a log a line every 10 s will do.
      const uint64_t step = session.Env().stderrIsTerminal ? 1 : 10;
      if (phase == shownPhase && second / step == shownSecond / step) return;
      shownPhase = phase;
      shownSecond = second;
      progress->SetLabel(std::string(phase == ReturnPhase::Leaving ? cli_text::kWaitingForLeave
                                                                   : cli_text::kWaitingForReturn) +
                         " (" + std::to_string(second) + " с)");
    };
    return WaitForDeviceReturn(watch, session.Env().clock, wait);
  }

  std::string file_;
  std::string given_;
  bool noVerify_ = false;
  FirmwareArgument firmware_;
  std::filesystem::path folder_;
  // Held by the one device (of --all) that is between its firmware update and its return.
  mutable std::mutex awayLock_;
};

}  // namespace

std::unique_ptr<Command> MakeCycleCommand() {
  return std::make_unique<CycleCommand>();
}

}  // namespace corvane::cli
