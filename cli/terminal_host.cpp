#include "cli/terminal_host.h"

#include <algorithm>
#include <ostream>

#include "platform/clock.h"

namespace corvane::cli {
namespace {

constexpr int kBarWidth = 30;

std::string Percent(int value) {
  return std::to_string(value) + "%";
}

}  // namespace

class TerminalHost::Progress final : public ProgressWindow {
 public:
  explicit Progress(TerminalHost& host) : host_(host), createdAt_(host.clock_.NowMs()) {
    host_.progressShown_ = true;
    host_.label_.clear();
    host_.gaugeVisible_ = false;
    host_.gauge_ = 0;
  }
  ~Progress() override {
    host_.BreakProgressLine();
    host_.progressShown_ = false;
    host_.lastPrinted_.clear();
  }

  void SetLabel(const std::string& text) override {
    host_.label_ = text;
    host_.Draw();
  }
  void SetGaugeVisible(bool visible) override {
    host_.gaugeVisible_ = visible;
    host_.Draw();
  }
  void SetGaugeValue(int value) override {
    host_.gauge_ = std::clamp(value, 0, 100);
    host_.Draw();
  }
  void SetCancelVisible(bool visible) override { cancelVisible_ = visible; }

  std::optional<uint64_t> MsUntilGivingUp() const override {
    if (!cancelVisible_ || !host_.options_.waitMs) return std::nullopt;
    const uint64_t waited = host_.clock_.NowMs() - createdAt_;
    return waited >= *host_.options_.waitMs ? 0 : *host_.options_.waitMs - waited;
  }

  bool Cancelled() const override {
    if (host_.interruptCount_ && host_.interruptCount_() > 0) return true;
    if (!timedOut_ && cancelVisible_ && host_.options_.waitMs &&
        host_.clock_.NowMs() - createdAt_ >= *host_.options_.waitMs) {
      // Like a press of the Cancel button, it stays pressed.
      timedOut_ = true;
      host_.waitExpired_ = true;
    }
    return timedOut_;
  }

 private:
  TerminalHost& host_;
  uint64_t createdAt_;
  bool cancelVisible_ = false;
  mutable bool timedOut_ = false;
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
  BreakProgressLine();
  err_ << text << '\n' << std::flush;
}

void TerminalHost::ShowInfo(const std::string& text) {
  BreakProgressLine();
  out_ << text << '\n' << std::flush;
}

bool TerminalHost::AskYesNo(const std::string& text) {
  BreakProgressLine();
  return answerYesNo ? answerYesNo(text) : false;
}

std::unique_ptr<ProgressWindow> TerminalHost::CreateProgress() {
  return std::make_unique<Progress>(*this);
}

void TerminalHost::Draw() {
  if (options_.quiet || !progressShown_) return;
  std::string line = label_;
  if (options_.stderrIsTerminal) {
    if (gaugeVisible_) {
      const int filled = gauge_ * kBarWidth / 100;
      line += (line.empty() ? "[" : " [") + std::string(static_cast<size_t>(filled), '#') +
              std::string(static_cast<size_t>(kBarWidth - filled), '.') + "] " + Percent(gauge_);
    }
    if (lineOpen_ && line == lastPrinted_) return;
    // Carriage return and erase-line redraw the one progress line in place.
    err_ << "\r\x1b[K" << line << std::flush;
    lineOpen_ = true;
    lastPrinted_ = line;
    return;
  }
  if (gaugeVisible_) {
    if (!line.empty()) line += ' ';
    line += Percent(gauge_);
  }
  if (line.empty() || line == lastPrinted_) return;
  err_ << line << '\n' << std::flush;
  lastPrinted_ = line;
}

void TerminalHost::BreakProgressLine() {
  if (!lineOpen_) return;
  err_ << '\n' << std::flush;
  lineOpen_ = false;
}

}  // namespace corvane::cli
