// `backup [--dir DIR]` and `restore FILE [--yes]`: steps 1 and 3 of the service cycle.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <string>
#include <utility>

#include "base/errors.h"
#include "base/format.h"
#include "base/texts.h"
#include "boot/input_file.h"
#include "cli/cli_session.h"
#include "cli/command.h"
#include "cli/cycle_texts.h"
#include "cli/device_command.h"
#include "cli/dry_run.h"
#include "cli/option_checks.h"
#include "cli/step_runner.h"
#include "cli/step_work.h"
#include "cli/value_lines.h"
#include "cli/yes_answer.h"
#include "platform/files.h"
#include "platform/translation.h"
#include "settings/backup_file.h"
#include "settings/restore_plan.h"
#include "settings/settings_backup.h"
#include "settings/settings_restore.h"

namespace corvane::cli {
namespace {

// Folder for the new file travels from the --dir text through Prepare() into folder_, which both
// the log folder and the backup step then read.
class BackupCommand final : public DeviceCommand {
 public:
  void Define(CLI::App& command) override {
    command.description(
        Tr("Step 1: read the device's settings into a new backup file. Waits until the "
           "bootloader\nanswers (replug or restart the device); the closing message on stdout "
           "names the file."));
    command
        .add_option("--dir", given_,
                    Tr("the folder for the file (default: the current directory); the file is\n"
                       "named after the date and time, 2017_11_25_09_05.nast (\"_2\", \"_3\", "
                       "...\nwhen that name is taken)"))
        ->type_name("DIR")
        ->check(NonEmpty());
    AddAllOption(command, Tr("the backup folder"));
  }

  // Has to run before LogFolder() and RunOnDevice(): both are const and only read folder_, which
  // stays an empty path until this line sets it.
  void Prepare() override { folder_ = BackupFolderOption(given_); }
  std::filesystem::path LogFolder() const override { return folder_; }

  int RunOnDevice(Session& session) const override {
    session.Context().backupFolder = folder_;
    session.Host().SetWork(BackupWork());
    StepRunner runner(session);
    runner.Begin("backup");
    // The lambda borrows the session, which is fine because Run hands back the finished report
    // before this method returns.
    const StepReport report = runner.Run([&session](StepContext& context) {
      return RunSettingsBackup(context, session.Settings());
    });
    // The closing message (stdout, as scripts know it) names the file; its full path is for
    // the person who looks for it later.
    if (!report.writtenFile.empty()) {
      // Goes to stderr, so scripts that read stdout see no extra line; a run that wrote no file
      // skips it.
      session.Host().Err() << cli_text::kBackupFullPath << PathToUtf8(report.writtenFile) << '\n'
                           << std::flush;
    }
    return report.status;
  }

 private:
  // The text as typed after --dir, left empty when the option is absent; Prepare() turns it into
  // folder_.
  std::string given_;
  std::filesystem::path folder_;
};

// Checks the backup file first, then picks the device, installs the yes/no question and runs the
// restore step with options built from the flags.
class RestoreCommand final : public Command {
 public:
  // CLI11 keeps references to file_ and the three flags and fills them while parsing, so this
  // object must stay alive and in place until parsing is done.
  void Define(CLI::App& command) override {
    command.description(
        Tr("Step 3: write the settings saved in a backup file back into the device. First asks "
           "on\nthe terminal whether the device has been replugged (y/N); with no terminal the "
           "answer\nis No and the exit status 3. A backup that does not fit the device is "
           "refused before\nanything is written."));
    command.add_option("FILE", file_, Tr("the \".nast\" backup file"))
        ->type_name("")
        ->required()
        ->check(NonEmpty());
    command.add_flag("--yes", yes_, Tr("the device has been replugged: do not ask"));
    command.add_flag("--verify", verify_,
                     Tr("read the whole settings memory before writing and again after it: the\n"
                        "written bytes must be the file's and every other byte as it was (a\n"
                        "difference fails the restore, exit status 1, and names block and byte)"));
    command.add_flag("--dry-run", dryRun_,
                     Tr("connect and make every check of the restore, print the regions it would\n"
                        "write, and write nothing; no replug question (exit status 0: the restore\n"
                        "would run)"));
  }

  int Run(Session& session) override {
    const std::filesystem::path path = PathFromUtf8(file_);
    // A file that cannot be read is refused before the device is even looked for. Whether
    // its contents fit the device is the restore's own check, against the device's tables.
    std::error_code error;
    // The error_code overload does not throw: a missing path gives false here and is reported by
    // the read below instead.
    if (std::filesystem::is_directory(path, error)) {
      throw UsageError(FormatText(Tr(text::kCliNotAFileFormat.data()), file_));
    }
    // The restore then works on the bytes read here.
    InputFile file{path, {}};
    try {
      file.bytes = ReadWholeFile(path, kMaxBackupFileReadSize);
    } catch (const FileError& failure) {
      // Rethrown as a UsageError, so an unreadable file ends like any other wrong argument.
      throw UsageError(failure.what());
    }
    // Too short for its version word and region table, it cannot be a backup at all.
    if (file.bytes.size() < kMinimumRestorableFileSize) {
      throw ValuedUsageError(std::string(text::kSettingsFileTooShort),
                             DamageLine(ShortFileDamage(file.bytes.size()), FileKind::Backup));
    }
    // Moves the bytes out of `file`, so the size check above has to come first and `file` must not
    // be used afterwards.
    const InputFileSource given = GivenFile(std::move(file));
    session.ChooseDevice(false);

    TerminalHost& host = session.Host();
    const bool terminal = session.Env().stdinIsTerminal;
    // Stored in the host and called later, during the restore step. It holds `this` and the host
    // by reference, so both must outlive the last question. With --yes it answers at once and
    // prints nothing.
    host.answerYesNo = [this, &host, terminal](const std::string& question) {
      if (yes_) return true;
      host.Err() << question << Tr(text::kCliYesNoPrompt.data()) << std::flush;
      // The question has already been printed by now, so the output still shows what went
      // unanswered. Standard input is not read here, so piped text such as "y" cannot confirm a
      // restore.
      if (!terminal) {
        host.Err() << '\n' << Tr(text::kCliNoTerminalToAsk.data()) << '\n' << std::flush;
        return false;
      }
      std::string answer;
      // End of input makes getline fail and counts as No, just like an answer IsYesAnswer does not
      // accept.
      if (std::getline(std::cin, answer) && IsYesAnswer(answer)) return true;
      host.Err() << Tr(text::kCliNotConfirmed.data()) << '\n' << std::flush;
      return false;
    };
    RestoreOptions options;
    options.verify = verify_;
    // A dry run writes nothing, so there is nothing to confirm.
    options.askReplug = !dryRun_;
    // Always the opposite of askReplug: with --dry-run it is true and askReplug false, without the
    // flag false and true.
    options.planOnly = dryRun_;
    StepRunner runner(session);
    runner.Begin("restore");
    // Borrows `given` and `options` from this stack frame, so the step must finish before Run
    // returns.
    const StepReport report = runner.Run([&session, &given, &options](StepContext& context) {
      return RunSettingsRestore(context, session.Settings(), given, options);
    });
    if (report.plan) ShowPlan(session, "restore", *report.plan);
    // Adds a closing message for this one failure; the exit status still comes from the report.
    if (report.failure == FailureReason::SettingsIncomplete) {
      session.ShowClosingError(std::string(cli_text::kSettingsIncomplete));
    }
    return report.status;
  }

 private:
  std::string file_;
  bool yes_ = false;
  bool verify_ = false;
  bool dryRun_ = false;
};

}  // namespace

// The class is local to this file, so other files can create the command only through this
// factory.
std::unique_ptr<Command> MakeBackupCommand() {
  return std::make_unique<BackupCommand>();
}

std::unique_ptr<Command> MakeRestoreCommand() {
  return std::make_unique<RestoreCommand>();
}

}  // namespace corvane::cli
