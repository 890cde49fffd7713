// `backup [--dir DIR]` and `restore FILE [--yes]`: steps 1 and 3 of the service cycle.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <string>

#include "base/errors.h"
#include "base/format.h"
#include "base/texts.h"
#include "cli/cli_session.h"
#include "cli/command.h"
#include "platform/files.h"
#include "settings/settings_backup.h"
#include "settings/settings_restore.h"

namespace corvane::cli {
namespace {

class BackupCommand final : public Command {
 public:
  void Define(CLI::App& command) override {
    command.add_option("--dir", folder_, "the folder for the backup file");
  }

  int Run(Session& session) override {
    std::filesystem::path folder = std::filesystem::current_path();
    if (!folder_.empty()) {
      folder = PathFromUtf8(folder_);
      // A mistyped folder is found out before the device is read, not after.
      std::error_code error;
      if (!std::filesystem::is_directory(folder, error)) {
        throw UsageError(FormatText(text::kCliNoSuchFolderFormat, folder_));
      }
    }
    session.Context().backupFolder = folder;
    return session.RunStep([&session](StepContext& context) {
      return RunSettingsBackup(context, session.Settings());
    });
  }

 private:
  std::string folder_;
};

bool IsYes(std::string answer) {
  std::transform(answer.begin(), answer.end(), answer.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  answer.erase(0, answer.find_first_not_of(" \t\r"));
  answer.erase(answer.find_last_not_of(" \t\r") + 1);
  return answer == "y" || answer == "yes";
}

class RestoreCommand final : public Command {
 public:
  void Define(CLI::App& command) override {
    command.add_option("FILE", file_, "the \".nast\" backup")->required();
    command.add_flag("--yes", yes_, "the device has been replugged: do not ask");
  }

  int Run(Session& session) override {
    const std::filesystem::path path = PathFromUtf8(file_);
    // A file that cannot be read is refused before the device is even looked for. Whether
    // its contents fit the device is the restore's own check, against the device's tables.
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
      throw UsageError(FormatText(text::kCliNotAFileFormat, file_));
    }
    try {
      ReadWholeFile(path);
    } catch (const FileError& failure) {
      throw UsageError(failure.what());
    }

    TerminalHost& host = session.Host();
    host.files[FileKind::Settings] = path;
    const bool terminal = session.Env().stdinIsTerminal;
    host.answerYesNo = [this, &host, terminal](const std::string& question) {
      if (yes_) return true;
      host.Err() << question << text::kCliYesNoPrompt << std::flush;
      if (!terminal) {
        host.Err() << '\n' << text::kCliNoTerminalToAsk << '\n' << std::flush;
        return false;
      }
      std::string answer;
      if (std::getline(std::cin, answer) && IsYes(answer)) return true;
      host.Err() << text::kCliNotConfirmed << '\n' << std::flush;
      return false;
    };
    return session.RunStep([&session](StepContext& context) {
      return RunSettingsRestore(context, session.Settings());
    });
  }

 private:
  std::string file_;
  bool yes_ = false;
};

}  // namespace

std::unique_ptr<Command> MakeBackupCommand() {
  return std::make_unique<BackupCommand>();
}

std::unique_ptr<Command> MakeRestoreCommand() {
  return std::make_unique<RestoreCommand>();
}

}  // namespace corvane::cli
