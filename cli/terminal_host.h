#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// While the bootloader does not answer: when the person is told how long it has been and what
// to do. On a terminal the line is redrawn each second from the first; in a log a line at 10 s,
// 30 s and then at every whole minute, so that an hour's wait is a page, not thousands of lines.
// The second at which the next log line is due, after one at `shown` seconds.
uint64_t NextWaitingLogSecond(uint64_t shown);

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
  // Brings the display up to date with the time: while the bootloader does not answer, how long
  // it has been and what to do.
  void ProcessMessages() override;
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
  // Told while the bootloader does not answer, at the moments a log gets its line (10 s, 30 s,
  // then every minute), with the whole seconds waited; also under --quiet.
  std::function<void(uint64_t elapsedSeconds)> onWaiting;

  // An information message of the product that is not shown (nor told to onMessage) until
  // this is called again; empty: every message is shown. The cycle watches for the device's
  // restart itself, so the flash's advice to unplug the device would mislead there.
  void SilenceInfo(std::string text) { silencedInfo_ = std::move(text); }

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
  // "12.0 of 48.0 KB, 6.0 KB/s, 6 s left" while the gauge moves through known work.
  std::string RateText() const;
  // Ends a redrawn progress line so that a message starts on a line of its own.
  void BreakProgressLine();
  // The label shown is the bootloader's "cannot connect": the elapsed time and the advice.
  void ShowWaiting();
  std::string WaitingText(uint64_t seconds) const;

  std::ostream& out_;
  std::ostream& err_;
  Clock& clock_;
  TerminalOptions options_;
  std::function<int()> interruptCount_;
  std::string silencedInfo_;
  bool waitExpired_ = false;
  bool waitLimitEnded_ = false;

  // The state of the progress window on screen, if any.
  bool progressShown_ = false;
  std::string label_;
  bool gaugeVisible_ = false;
  int gauge_ = 0;            // the figure shown: the highest set since the label changed
  bool gaugeFresh_ = false;  // the label changed and no figure has been set for it yet
  bool lineOpen_ = false;    // a redrawn line without its line end
  std::string lastPrinted_;  // the last line shown, so that only changes are shown
  std::string lastLabel_;    // the label of the last plain line
  int lastTenth_ = -1;       // the gauge's tens of the last plain line
  StepWork work_;
  uint64_t gaugeStartMs_ = 0;  // when the gauge started at this label
  // Since when the bootloader has not answered (the label is the "cannot connect" one).
  std::optional<uint64_t> waitingSinceMs_;
  uint64_t waitingShownSecond_ = 0;  // the last second shown (terminal) or logged (log)
  uint64_t waitingNextLogSecond_ = 0;
};

}  // namespace corvane::cli
