#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace corvane::sim {

// The emulator's frame trace: one line per frame received ("RX") and sent ("TX") with its
// bytes in hex, and one line ("!!") per refusal or fault applied, each behind the seconds
// since the emulator started. Nothing is formatted while no sink is set.
class SimTrace {
 public:
  using Sink = std::function<void(const std::string& line)>;

  SimTrace();
  void SetSink(Sink sink);
  bool Enabled() const { return static_cast<bool>(sink_); }

  void Received(std::span<const uint8_t> bytes, const std::string& remark = {});
  void Sent(std::span<const uint8_t> bytes, const std::string& remark = {});
  void Note(const std::string& text);

 private:
  void Emit(const char* tag, const std::string& text);

  std::chrono::steady_clock::time_point start_;
  Sink sink_;
  std::mutex mutex_;
};

// "06 FD 01 00 01 FB".
std::string HexBytes(std::span<const uint8_t> bytes);

// A sink that keeps the lines, for tests.
class TraceLines {
 public:
  SimTrace::Sink Sink();
  std::vector<std::string> Lines() const;
  // Whether any line kept so far contains `text`.
  bool Has(const std::string& text) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace corvane::sim
