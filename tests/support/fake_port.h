#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/serial_port.h"
#include "support/fake_clock.h"

namespace corvane::testing {

// Everything that happened on the fake line, in order, for tests to compare.
struct LineEvent {
  enum Kind { Write, PurgeInput, PurgeOutput, SetDTR, SetRTS, ClearRTS, SetSettings } kind;
  std::vector<uint8_t> bytes;  // for Write
  uint64_t at = 0;             // fake time of the event
};

// The far end of a fake serial line. A responder sees each frame the host writes and
// queues the bytes that come back, each with the fake time at which it arrives.
class FakeLine {
 public:
  explicit FakeLine(FakeClock& clock) : clock_(clock) {}

  using Responder = std::function<void(const std::vector<uint8_t>& written, FakeLine& line)>;
  void SetResponder(Responder responder) { responder_ = std::move(responder); }

  // Queues bytes that arrive `delayMs` after now (after the previous queued byte at least,
  // unless `inTimeOrder`).
  void Reply(const std::vector<uint8_t>& bytes, uint64_t delayMs = 0);
  // Frames arrive in the order of their times, not of their queueing: a late answer does not
  // hold back the answers to the requests after it, as on the emulator.
  bool inTimeOrder = false;
  // Queues one byte at an absolute fake time.
  void ReplyAt(uint8_t byte, uint64_t at) { incoming_.push_back({byte, at}); }
  // Bytes that arrive now, ahead of those still on their way: what the bus itself sends back
  // (an RS485 bus's echo of the request), not the device, whose answers may be under way.
  void Echo(const std::vector<uint8_t>& bytes);

  const std::vector<LineEvent>& Events() const { return events_; }
  std::vector<std::vector<uint8_t>> Writes() const;
  LineSettings settings{9600, 8, 0, 0};
  std::set<uint32_t> acceptedRates;  // empty: every rate is accepted
  int reads = 0;                     // ReadByte calls, to check that at least one was made

 private:
  friend class FakeSerialPort;
  struct Incoming {
    uint8_t byte;
    uint64_t at;
  };
  FakeClock& clock_;
  Responder responder_;
  std::deque<Incoming> incoming_;
  std::vector<LineEvent> events_;
};

class FakeSerialPort final : public SerialPort {
 public:
  explicit FakeSerialPort(FakeLine& line) : line_(line) {}
  void SetQueueSizes(uint32_t, uint32_t) override {}
  bool GetLineSettings(LineSettings& settings) override;
  bool SetLineSettings(const LineSettings& settings) override;
  void SetImmediateReadTimeouts() override {}
  void SetDTR() override { Record(LineEvent::SetDTR); }
  void SetRTS() override { Record(LineEvent::SetRTS); }
  void ClearRTS() override { Record(LineEvent::ClearRTS); }
  void PurgeInput() override;
  void PurgeOutput() override { Record(LineEvent::PurgeOutput); }
  int ReadByte(uint8_t& byte) override;
  size_t Write(const uint8_t* data, size_t size) override;
  bool WaitReadable(uint32_t ms) override;

 private:
  void Record(LineEvent::Kind kind, std::vector<uint8_t> bytes = {});
  FakeLine& line_;
};

// Ports by number (COM1..COM256) of which some exist; each existing one is a FakeLine.
class FakePortSystem final : public PortSystem {
 public:
  explicit FakePortSystem(FakeClock& clock) : clock_(clock) {}
  FakeLine& AddPort(int number);
  FakeLine& Line(int number) { return *lines_.at(number); }
  void RemovePort(int number) { lines_.erase(number); }
  bool Probe(int number) override;
  std::unique_ptr<SerialPort> Open(int number) override;
  std::optional<OpenFailure> LastFailure(int number) const override { return failures_.Of(number); }
  std::string Describe(int number) const override { return "COM" + std::to_string(number); }
  std::vector<int> opened;   // numbers passed to Open, in order
  std::set<int> unopenable;  // present at a scan, but Open fails for a reason nobody knows
  // Ports the system refuses, and why: a scan does not find them, Open fails, and
  // LastFailure tells the reason. A port may be refused from any moment on, or no longer.
  std::map<int, OpenFailure> refused;

  // A refusal as the system would give it, with a text of its own.
  static OpenFailure Refusal(OpenFailureKind kind) { return {kind, 13, "refused for the test"}; }

 private:
  // Notes the refusal of `number`, if any; true when there is one.
  bool Refuses(int number);

  FakeClock& clock_;
  std::map<int, std::unique_ptr<FakeLine>> lines_;
  OpenFailureLog failures_;
};

}  // namespace corvane::testing
