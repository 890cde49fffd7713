/*
 * Simulates serial lines in fake time, without threads or real waiting. Each line holds a queue of
 * bytes stamped with their arrival times; a write runs the responder, which may queue an answer,
 * and reads take bytes from the front once they are due. Waiting moves the shared clock, so a test
 * must wait, sleep or advance it before a delayed byte can be read.
 */
#include "support/fake_port.h"

#include <algorithm>

namespace corvane::testing {

void FakeLine::Reply(const std::vector<uint8_t>& bytes, uint64_t delayMs) {
  uint64_t at = clock_.NowMs() + delayMs;
  // With bytes due at 100 and 300, a reply due at 200 goes between them; one due at 100 goes after
  // the byte already there.
  if (inTimeOrder) {
    // Every byte of a frame arrives at the same moment, so this never splits one.
    auto place = std::find_if(incoming_.begin(), incoming_.end(),
                              [at](const Incoming& in) { return in.at > at; });
    for (uint8_t b : bytes) place = incoming_.insert(place, {b, at}) + 1;
    return;
  }
  // Reading looks only at the front, so times must not fall along the queue: after a byte due at
  // 300, a reply meant for 200 arrives at 300.
  if (!incoming_.empty()) at = std::max(at, incoming_.back().at);
  for (uint8_t b : bytes) incoming_.push_back({b, at});
}

void FakeLine::Echo(const std::vector<uint8_t>& bytes) {
  const uint64_t now = clock_.NowMs();
  auto at = std::find_if(incoming_.begin(), incoming_.end(),
                         [now](const Incoming& in) { return in.at > now; });
  for (uint8_t b : bytes) at = incoming_.insert(at, {b, now}) + 1;
}

std::vector<std::vector<uint8_t>> FakeLine::Writes() const {
  std::vector<std::vector<uint8_t>> writes;
  for (const auto& e : events_) {
    if (e.kind == LineEvent::Write) writes.push_back(e.bytes);
  }
  return writes;
}

void FakeSerialPort::Record(LineEvent::Kind kind, std::vector<uint8_t> bytes) {
  line_.events_.push_back({kind, std::move(bytes), line_.clock_.NowMs()});
}

bool FakeSerialPort::GetLineSettings(LineSettings& settings) {
  settings = line_.settings;
  return true;
}

bool FakeSerialPort::SetLineSettings(const LineSettings& settings) {
  Record(LineEvent::SetSettings);
  const uint32_t rate = line_.settings.baudRate;
  line_.settings = settings;
  // A rate that is not accepted leaves the old one in force while the call still succeeds; only
  // reading the settings back shows it.
  if (!line_.acceptedRates.empty() && !line_.acceptedRates.count(settings.baudRate)) {
    line_.settings.baudRate = rate;
  }
  return true;
}

void FakeSerialPort::PurgeInput() {
  Record(LineEvent::PurgeInput);
  // Bytes that have already arrived are discarded; those still on their way are not.
  const uint64_t now = line_.clock_.NowMs();
  while (!line_.incoming_.empty() && line_.incoming_.front().at <= now) {
    line_.incoming_.pop_front();
  }
}

int FakeSerialPort::ReadByte(uint8_t& byte) {
  ++line_.reads;
  if (line_.incoming_.empty() || line_.incoming_.front().at > line_.clock_.NowMs()) return 0;
  byte = line_.incoming_.front().byte;
  line_.incoming_.pop_front();
  return 1;
}

size_t FakeSerialPort::Write(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  Record(LineEvent::Write, bytes);
  // Runs inside the write, after the event is recorded, so a reply without delay is readable as
  // soon as this returns.
  if (line_.responder_) line_.responder_(bytes, line_);
  return size;
}

bool FakeSerialPort::WaitReadable(uint32_t ms) {
  const uint64_t now = line_.clock_.NowMs();
  // At time 1000 with a wait of 50, a byte due at 1030 moves the clock to 1030; one due at 1060
  // moves it to 1050 and gives false.
  if (!line_.incoming_.empty() && line_.incoming_.front().at <= now + ms) {
    if (line_.incoming_.front().at > now) line_.clock_.Advance(line_.incoming_.front().at - now);
    return true;
  }
  line_.clock_.Advance(ms);
  return false;
}

FakeLine& FakePortSystem::AddPort(int number) {
  auto& line = lines_[number];
  // Replaces an earlier line of this number, which ports still open on it would go on referring
  // to.
  line = std::make_unique<FakeLine>(clock_);
  return *line;
}

bool FakePortSystem::Refuses(int number) {
  const auto refusal = refused.find(number);
  failures_.Note(number, refusal == refused.end() ? std::nullopt
                                                  : std::optional<OpenFailure>(refusal->second));
  return refusal != refused.end();
}

bool FakePortSystem::Probe(int number) {
  if (Refuses(number)) return false;
  return lines_.count(number) > 0;
}

std::unique_ptr<SerialPort> FakePortSystem::Open(int number) {
  // Noted before the checks, so failed attempts count too.
  opened.push_back(number);
  if (Refuses(number)) return nullptr;
  auto it = lines_.find(number);
  if (it == lines_.end() || unopenable.count(number)) return nullptr;
  return std::make_unique<FakeSerialPort>(*it->second);
}

}  // namespace corvane::testing
