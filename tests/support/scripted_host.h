#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/host.h"

namespace corvane::testing {

// A host that records what the core shows and answers from a script.
class ScriptedHost final : public Host {
 public:
  struct Progress {
    std::vector<std::string> labels;
    std::vector<int> gauge;
    bool gaugeVisible = false;
    bool cancelVisible = false;
    bool cancelled = false;
    bool alive = false;
  };

  void ShowError(const std::string& text) override {
    Log("error: " + text);
    errors.push_back(text);
  }
  void ShowInfo(const std::string& text) override {
    Log("info: " + text);
    infos.push_back(text);
  }
  bool AskYesNo(const std::string& text) override;
  std::unique_ptr<ProgressWindow> CreateProgress() override;
  void ProcessMessages() override;
  std::optional<std::filesystem::path> ChooseFile(FileKind kind) override;
  std::optional<std::string> ChoosePort(const std::vector<PortEntry>& entries,
                                        int preselected) override;
  std::optional<int32_t> ChooseBaudRate(int32_t current) override;
  std::optional<std::string> AskPassword(const std::string& prompt) override;

  // What the script answers.
  std::deque<bool> yesNoAnswers;                      // default: No
  std::optional<std::filesystem::path> fileToChoose;  // default: dialog closed
  std::optional<std::string> portAnswer;              // default: Cancel
  std::optional<int32_t> baudAnswer;                  // default: Cancel
  std::optional<std::string> passwordAnswer;          // default: Cancel
  std::function<void()> onProcessMessages;            // runs inside ProcessMessages

  // What the core showed.
  std::vector<std::string> errors;
  std::vector<std::string> infos;
  std::vector<std::string> questions;
  std::vector<std::string> passwordPrompts;
  std::vector<PortEntry> portEntries;
  int portPreselected = -2;
  std::vector<FileKind> fileDialogs;
  std::vector<std::string> log;  // every interaction in order
  Progress progress;
  int progressWindowsCreated = 0;
  int processMessagesCalls = 0;

  // Presses Cancel on the progress window that is on screen.
  void PressCancel() { progress.cancelled = true; }

 private:
  void Log(const std::string& line) { log.push_back(line); }
};

}  // namespace corvane::testing
