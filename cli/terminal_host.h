#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/host.h"
#include "cli/progress_figures.h"

namespace corvane {
class Clock;
}

namespace corvane::cli {

struct TerminalOptions {
  bool quiet = false;             // no progress display at all
  bool stderrIsTerminal = false;  // a redrawn bar; otherwise plain lines
  // --wait: the progress window reports Cancelled once this long has passed since it was
  // created, as long as its Cancel button is shown (that is, while the step can be cancelled).
  std::optional<uint64_t> waitMs;
};

// The host of the command-line program: messages go to the terminal, the progress window is a
// progress line on stderr, and Cancel is Ctrl+C (or --wait running out).
class TerminalHost final : public Host {
 public:
  TerminalHost(std::ostream& out, std::ostream& err, Clock& clock, TerminalOptions options,
               std::function<int()> interruptCount);
  ~TerminalHost() override;

  void ShowError(const std::string& text) override;
  void ShowInfo(const std::string& text) override;
  bool AskYesNo(const std::string& text) override;
  std::unique_ptr<ProgressWindow> CreateProgress() override;
  void ProcessMessages() override {}
  // The file, port, baud-rate and password dialogs: no command of this program opens them
  // (the files are given on the command line and handed to the steps as they are).
  std::optional<std::filesystem::path> ChooseFile(FileKind) override { return std::nullopt; }
  std::optional<std::string> ChoosePort(const std::vector<PortEntry>&, int) override {
    return std::nullopt;
  }
  std::optional<int32_t> ChooseBaudRate(int32_t) override { return std::nullopt; }
  std::optional<std::string> AskPassword(const std::string&) override { return std::nullopt; }

  // Answers AskYesNo; without it every question is answered No.
  std::function<bool(const std::string& question)> answerYesNo;

  // What the gauge of the next steps stands for (bytes and pages), for the rate and time left
  // on a terminal and for the progress events; nothing known by default.
  void SetWork(const StepWork& work) { work_ = work; }
  // Told of every change of a visible gauge, and of every label shown with it.
  std::function<void(const std::string& label, const ProgressFigures& figures)> onProgress;
  // Told of every message shown: kind "error" or "info", and its text.
  std::function<void(std::string_view kind, const std::string& text)> onMessage;
  // Told when a progress window of work that writes the device's flash shows its gauge (true)
  // and when that window goes (false). Meanwhile the window takes a first Ctrl+C that came
  // during it for a warning only (interrupt_state.h).
  std::function<void(bool begins)> onProgramming;

  // A line of the program's own on stderr (not one of the product's messages), on a line of
  // its own even while a progress line is drawn.
  void Note(const std::string& text);

  // Whether a progress window reported Cancelled because --wait ran out.
  bool WaitExpired() const { return waitExpired_; }
  // The device has answered: from now on --wait no longer cancels (a step whose Cancel stays
  // shown after the device answered, as the generic loaders' does, is then cancelled by
  // Ctrl+C only).
  void EndWaitLimit() { waitLimitEnded_ = true; }
  std::ostream& Out() { return out_; }
  std::ostream& Err() { return err_; }

 private:
  class Progress;
  friend class Progress;

  // Puts the progress display in its current state on stderr, and tells onProgress.
  void Draw();
  // "12.0 из 48.0 КБ, 6.0 КБ/с, осталось 6 с" while the gauge moves through known work.
  std::string RateText() const;
  // Ends a redrawn progress line so that a message starts on a line of its own.
  void BreakProgressLine();

  std::ostream& out_;
  std::ostream& err_;
  Clock& clock_;
  TerminalOptions options_;
  std::function<int()> interruptCount_;
  bool waitExpired_ = false;
  bool waitLimitEnded_ = false;

  // The state of the progress window on screen, if any.
  bool progressShown_ = false;
  std::string label_;
  bool gaugeVisible_ = false;
  int gauge_ = 0;
  bool lineOpen_ = false;    // a redrawn line without its line end
  std::string lastPrinted_;  // the last line shown, so that only changes are shown
  std::string lastLabel_;    // the label of the last plain line
  int lastTenth_ = -1;       // the gauge's tens of the last plain line
  StepWork work_;
  uint64_t gaugeStartMs_ = 0;  // when the gauge started at this label
};

}  // namespace corvane::cli
