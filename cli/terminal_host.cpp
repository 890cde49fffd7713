#include "cli/terminal_host.h"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <sstream>

#include "base/format.h"
#include "base/texts.h"
#include "cli/interrupt_state.h"
#include "platform/clock.h"
#include "platform/translation.h"

namespace corvane::cli {
namespace {

constexpr int kBarWidth = 30;

std::string Percent(int value) {
  return std::to_string(value) + "%";
}

std::string SecondsText(uint64_t ms) {
  std::ostringstream text;
  text << static_cast<double>(ms) / 1000.0;
  return text.str();
}

// The labels under which a step asks the device again and again until it answers: the
// bootloader's connection, and the generic loaders' call to switch the device on.
bool IsWaitForTheDevice(const std::string& label) {
  return label == text::kCannotConnect || label == text::kSwitchOnDevice ||
         label == text::kSwitchOnOnlyDevice;
}

}  // namespace

uint64_t NextWaitingLogSecond(uint64_t shown) {
  if (shown < 10) return 10;
  if (shown < 30) return 30;
  return (shown / 60 + 1) * 60;
}

class TerminalHost::Progress final : public ProgressWindow {
 public:
  explicit Progress(TerminalHost& host) : host_(host), createdAt_(host.clock_.NowMs()) {
    host_.progressShown_ = true;
    host_.label_.clear();
    host_.gaugeVisible_ = false;
    host_.gauge_ = 0;
    host_.gaugeFresh_ = false;
    host_.waitingSinceMs_.reset();
  }
  ~Progress() override {
    if (programming_ && host_.onProgramming) host_.onProgramming(false);
    host_.BreakProgressLine();
    host_.progressShown_ = false;
    host_.lastPrinted_.clear();
    host_.lastLabel_.clear();
    host_.lastTenth_ = -1;
    host_.waitingSinceMs_.reset();
  }

  void SetLabel(const std::string& text) override {
    if (text != host_.label_) {
      const uint64_t now = host_.clock_.NowMs();
      host_.gaugeStartMs_ = now;
      // A new label is a new phase of the step (the restore reads its table, then writes its
      // regions): its figure starts with the first value set under it, never with the figure
      // the last phase ended at, and from then on only goes up.
      host_.gauge_ = 0;
      host_.gaugeFresh_ = host_.gaugeVisible_;
      host_.waitingSinceMs_.reset();
      if (IsWaitForTheDevice(text)) {
        host_.waitingSinceMs_ = now;
        host_.waitingShownSecond_ = 0;
        host_.waitingNextLogSecond_ = NextWaitingLogSecond(0);
      }
    }
    host_.label_ = text;
    host_.Draw();
  }
  void SetGaugeVisible(bool visible) override {
    if (visible && !host_.gaugeVisible_) host_.gaugeStartMs_ = host_.clock_.NowMs();
    if (visible && !programming_ && host_.work_.programsFlash) {
      // Before the gauge is drawn, so that whoever sees the gauge sees the guard in place.
      programming_ = true;
      levelAtProgramming_ = Level();
      if (host_.onProgramming) host_.onProgramming(true);
    }
    host_.gaugeVisible_ = visible;
    host_.gaugeFresh_ = false;
    host_.Draw();
  }
  void SetGaugeValue(int value) override {
    value = std::clamp(value, 0, 100);
    host_.gaugeFresh_ = false;
    // Within one label the figure shown never goes back.
    host_.gauge_ = std::max(host_.gauge_, value);
    host_.Draw();
  }
  void SetCancelVisible(bool visible) override { cancelVisible_ = visible; }

  std::optional<uint64_t> MsUntilGivingUp() const override {
    if (!cancelVisible_ || !host_.options_.waitMs || host_.waitLimitEnded_) return std::nullopt;
    const uint64_t waited = host_.clock_.NowMs() - createdAt_;
    return waited >= *host_.options_.waitMs ? 0 : *host_.options_.waitMs - waited;
  }

  bool Cancelled() const override {
    const int level = Level();
    if (programming_) {
      // Writing the flash stops only at a second press, or at one that came before the
      // writing began; a first press during it waits for the step's end.
      if (level >= kStopEverywhere || levelAtProgramming_ > kNoInterrupt) return true;
    } else if (level > kNoInterrupt) {
      return true;
    }
    if (!timedOut_ && cancelVisible_ && host_.options_.waitMs && !host_.waitLimitEnded_ &&
        host_.clock_.NowMs() - createdAt_ >= *host_.options_.waitMs) {
      // Like a press of the Cancel button, it stays pressed.
      timedOut_ = true;
      host_.waitExpired_ = true;
    }
    return timedOut_;
  }

 private:
  int Level() const { return host_.interruptCount_ ? host_.interruptCount_() : kNoInterrupt; }

  TerminalHost& host_;
  uint64_t createdAt_;
  bool cancelVisible_ = false;
  mutable bool timedOut_ = false;
  bool programming_ = false;  // the gauge of work that writes the flash is shown
  int levelAtProgramming_ = kNoInterrupt;
};

TerminalHost::TerminalHost(std::ostream& out, std::ostream& err, Clock& clock,
                           TerminalOptions options, std::function<int()> interruptCount)
    : out_(out),
      err_(err),
      clock_(clock),
      options_(options),
      interruptCount_(std::move(interruptCount)) {}

TerminalHost::~TerminalHost() {
  BreakProgressLine();
}

void TerminalHost::ShowError(const std::string& text) {
  if (onMessage) onMessage("error", text);
  BreakProgressLine();
  err_ << text << '\n' << std::flush;
}

void TerminalHost::ShowInfo(const std::string& text) {
  if (!silencedInfo_.empty() && text == silencedInfo_) return;
  if (onMessage) onMessage("info", text);
  BreakProgressLine();
  out_ << text << '\n' << std::flush;
}

void TerminalHost::Note(const std::string& text) {
  BreakProgressLine();
  err_ << text << '\n' << std::flush;
}

bool TerminalHost::AskYesNo(const std::string& text) {
  BreakProgressLine();
  return answerYesNo ? answerYesNo(text) : false;
}

std::unique_ptr<ProgressWindow> TerminalHost::CreateProgress() {
  return std::make_unique<Progress>(*this);
}

void TerminalHost::ProcessMessages() {
  ShowWaiting();
}

void TerminalHost::Draw() {
  if (!progressShown_) return;
  // A gauge whose label has just changed shows no figure until one is set for that label.
  const bool figure = gaugeVisible_ && !gaugeFresh_;
  if (onProgress && figure) onProgress(label_, FiguresOf(gauge_, work_));
  if (options_.quiet) return;
  // The label stays on the line above the waiting line, which is the one redrawn.
  if (waitingSinceMs_ && waitingShownSecond_ > 0 && options_.stderrIsTerminal) return;
  std::string line = label_;
  if (options_.stderrIsTerminal) {
    if (figure) {
      const int filled = gauge_ * kBarWidth / 100;
      line += (line.empty() ? "[" : " [") + std::string(static_cast<size_t>(filled), '#') +
              std::string(static_cast<size_t>(kBarWidth - filled), '.') + "] " + Percent(gauge_);
      const std::string rate = RateText();
      if (!rate.empty()) line += "  " + rate;
    }
    if (lineOpen_ && line == lastPrinted_) return;
    // Carriage return and erase-line redraw the one progress line in place.
    err_ << "\r\x1b[K" << line << std::flush;
    lineOpen_ = true;
    lastPrinted_ = line;
    return;
  }
  // In a log a line per tenth of the gauge is enough; a new label always gets its line.
  const int tenth = figure ? gauge_ / 10 : -1;
  if (label_ == lastLabel_ && tenth == lastTenth_) return;
  if (figure) {
    if (!line.empty()) line += ' ';
    line += Percent(gauge_);
  }
  if (line.empty() || line == lastPrinted_) return;
  err_ << line << '\n' << std::flush;
  lastPrinted_ = line;
  lastLabel_ = label_;
  lastTenth_ = tenth;
}

std::string TerminalHost::RateText() const {
  if (!work_.bytes || *work_.bytes == 0) return {};
  const ProgressFigures figures = FiguresOf(gauge_, work_);
  const double done = static_cast<double>(*figures.bytesDone) / 1024.0;
  const double total = static_cast<double>(*work_.bytes) / 1024.0;
  const uint64_t elapsedMs = clock_.NowMs() - gaugeStartMs_;
  const auto kilobytes = [](double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return std::string(text);
  };
  if (elapsedMs < 200 || *figures.bytesDone == 0) {
    return FormatValues(Tr("%1 of %2 KB"), {kilobytes(done), kilobytes(total)});
  }
  const double rate = done * 1000.0 / static_cast<double>(elapsedMs);
  char left[32];
  std::snprintf(left, sizeof left, "%.0f", (total - done) / rate);
  return FormatValues(Tr("%1 of %2 KB, %3 KB/s, %4 s left"),
                      {kilobytes(done), kilobytes(total), kilobytes(rate), left});
}

void TerminalHost::ShowWaiting() {
  if (!progressShown_ || !waitingSinceMs_ || gaugeVisible_) return;
  const uint64_t second = (clock_.NowMs() - *waitingSinceMs_) / 1000;
  if (second >= waitingNextLogSecond_) {
    waitingNextLogSecond_ = NextWaitingLogSecond(second);
    if (onWaiting) onWaiting(second);
    if (!options_.quiet && !options_.stderrIsTerminal) {
      BreakProgressLine();
      err_ << WaitingText(second) << '\n' << std::flush;
      waitingShownSecond_ = second;
    }
  }
  if (options_.quiet || !options_.stderrIsTerminal || second == 0 ||
      second == waitingShownSecond_) {
    return;
  }
  // The first time, the designed label keeps its line and the waiting line goes below it.
  if (waitingShownSecond_ == 0 && lineOpen_) err_ << '\n';
  const std::string line = WaitingText(second);
  err_ << "\r\x1b[K" << line << std::flush;
  lineOpen_ = true;
  lastPrinted_ = line;
  waitingShownSecond_ = second;
}

std::string TerminalHost::WaitingText(uint64_t seconds) const {
  const std::string elapsed = std::to_string(seconds);
  if (options_.waitMs) {
    return FormatValues(Tr("waiting %1 s of %2 s (--wait): unplug the device and plug it in "
                           "again, or restart it; Ctrl+C stops"),
                        {elapsed, SecondsText(*options_.waitMs)});
  }
  return FormatValues(
      Tr("waiting %1 s: unplug the device and plug it in again, or restart it; Ctrl+C stops"),
      {elapsed});
}

void TerminalHost::BreakProgressLine() {
  if (!lineOpen_) return;
  err_ << '\n' << std::flush;
  lineOpen_ = false;
}

}  // namespace corvane::cli
