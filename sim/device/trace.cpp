/*
 * Turns frames and remarks into trace lines. Received, Sent and Note return at once while no sink
 * is set; otherwise they pass a tag and text to Emit, which puts the elapsed seconds in front and
 * calls the sink. TraceLines supplies a sink that collects the lines.
 */
#include "device/trace.h"

#include <cstdio>

namespace corvane::sim {

std::string HexBytes(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(bytes.size() * 3);
  for (uint8_t b : bytes) {
    if (!text.empty()) text.push_back(' ');
    text.push_back(kDigits[b >> 4]);
    text.push_back(kDigits[b & 0x0F]);
  }
  return text;
}

SimTrace::SimTrace() : start_(std::chrono::steady_clock::now()) {}

void SimTrace::SetSink(Sink sink) {
  sink_ = std::move(sink);
}

void SimTrace::Received(std::span<const uint8_t> bytes, const std::string& remark) {
  if (!Enabled()) return;
  Emit("RX", remark.empty() ? HexBytes(bytes) : HexBytes(bytes) + "  (" + remark + ")");
}

void SimTrace::Sent(std::span<const uint8_t> bytes, const std::string& remark) {
  if (!Enabled()) return;
  Emit("TX", remark.empty() ? HexBytes(bytes) : HexBytes(bytes) + "  (" + remark + ")");
}

void SimTrace::Note(const std::string& text) {
  if (!Enabled()) return;
  Emit("!!", text);
}

void SimTrace::Emit(const char* tag, const std::string& text) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start_);
  char stamp[32];
  // Six decimals, padded to 11 characters so the columns line up: 1234567 us becomes three blanks
  // and 1.234567.
  std::snprintf(stamp, sizeof stamp, "%11.6f", static_cast<double>(elapsed.count()) / 1e6);
  // One sink call at a time. The mutex is not recursive, so a sink must not trace anything itself.
  std::lock_guard lock(mutex_);
  sink_(std::string(stamp) + " " + tag + " " + text);
}

SimTrace::Sink TraceLines::Sink() {
  // The lambda keeps a bare `this`: the TraceLines object must outlive its use as a sink.
  return [this](const std::string& line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(line);
  };
}

std::vector<std::string> TraceLines::Lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

bool TraceLines::Has(const std::string& text) const {
  std::lock_guard lock(mutex_);
  for (const auto& line : lines_) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace corvane::sim
