/*
 * Answers the core's questions from values a test sets beforehand and records what was shown.
 * Progress windows write into the host's single Progress record, so a test can still read it after
 * the window is gone. Questions, dialogs and labels also go to the log in order; gauge and
 * visibility changes do not.
 */
#include "support/scripted_host.h"

namespace corvane::testing {
namespace {

class ScriptedProgress final : public ProgressWindow {
 public:
  explicit ScriptedProgress(ScriptedHost::Progress& state, std::vector<std::string>& log)
      : state_(state), log_(log) {
    // Clears what an earlier window left, a pressed Cancel included; the earlier labels then
    // remain only in the log.
    state_ = ScriptedHost::Progress{};
    state_.alive = true;
    log_.push_back("progress: created");
  }
  ~ScriptedProgress() override {
    state_.alive = false;
    log_.push_back("progress: freed");
  }
  void SetLabel(const std::string& text) override {
    state_.labels.push_back(text);
    log_.push_back("label: " + text);
  }
  void SetGaugeVisible(bool visible) override { state_.gaugeVisible = visible; }
  void SetGaugeValue(int value) override { state_.gauge.push_back(value); }
  void SetCancelVisible(bool visible) override { state_.cancelVisible = visible; }
  bool Cancelled() const override { return state_.cancelled; }

 private:
  ScriptedHost::Progress& state_;
  std::vector<std::string>& log_;
};

}  // namespace

bool ScriptedHost::AskYesNo(const std::string& text) {
  questions.push_back(text);
  Log("ask: " + text);
  // Each question uses up one answer: a queue holding only true gives Yes, then No from then on.
  if (yesNoAnswers.empty()) return false;
  bool answer = yesNoAnswers.front();
  yesNoAnswers.pop_front();
  return answer;
}

std::unique_ptr<ProgressWindow> ScriptedHost::CreateProgress() {
  ++progressWindowsCreated;
  return std::make_unique<ScriptedProgress>(progress, log);
}

void ScriptedHost::ProcessMessages() {
  ++processMessagesCalls;
  if (onProcessMessages) onProcessMessages();
}

std::optional<std::filesystem::path> ScriptedHost::ChooseFile(FileKind kind) {
  fileDialogs.push_back(kind);
  Log("choose file");
  // Not used up, unlike the yes/no answers: repeated dialogs get the same file.
  return fileToChoose;
}

std::optional<std::string> ScriptedHost::ChoosePort(const std::vector<PortEntry>& entries,
                                                    int preselected) {
  portEntries = entries;
  portPreselected = preselected;
  Log("choose port");
  return portAnswer;
}

std::optional<int32_t> ScriptedHost::ChooseBaudRate(int32_t) {
  Log("choose baud rate");
  return baudAnswer;
}

std::optional<std::string> ScriptedHost::AskPassword(const std::string& prompt) {
  passwordPrompts.push_back(prompt);
  Log("password");
  return passwordAnswer;
}

}  // namespace corvane::testing
