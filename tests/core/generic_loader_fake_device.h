#pragma once

// A device of the family whose bootloader is a generic loader (address 240 or 241), answering
// on a fake line, for the loader tests.
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "support/link_fixture.h"

namespace corvane::testing {

using Bytes = std::vector<uint8_t>;

// One request as the loader device saw it.
struct LoaderRequest {
  uint8_t command;
  Bytes payload;
  uint16_t replyTimeout;  // the host's budget when it was sent
  uint32_t baudRate;      // the line's rate when it was sent
  uint64_t at;

  uint32_t BlockAddress() const { return payload[0] | payload[1] << 8 | payload[2] << 16; }
};

// A device whose bootloader answers on `address` with the given identification.
class FakeLoaderDevice {
 public:
  FakeLoaderDevice(FakeLine& line, FakeClock& clock, uint8_t address)
      : line_(line), clock_(clock), address_(address) {
    line.SetResponder([this](const Bytes& written, FakeLine& l) { Answer(written, l); });
  }
  FakeLoaderDevice(LinkFixture& f, uint8_t address) : FakeLoaderDevice(f.line, f.clock, address) {
    replyBudget = [&f] { return f.link->ReplyTimeout; };
  }

  Bytes identification;
  int silentIdentifies = 0;        // the device is off for this many command 1 requests
  std::set<uint8_t> deadCommands;  // never answered
  std::function<void(const LoaderRequest&)> onRequest;
  std::function<uint16_t()> replyBudget;  // where the host's ReplyTimeout is read
  std::vector<LoaderRequest> requests;

  std::vector<LoaderRequest> Of(uint8_t command) const {
    std::vector<LoaderRequest> of;
    for (const auto& r : requests) {
      if (r.command == command) of.push_back(r);
    }
    return of;
  }
  std::vector<uint8_t> Commands() const {
    std::vector<uint8_t> commands;
    for (const auto& r : requests) commands.push_back(r.command);
    return commands;
  }

 private:
  void Answer(const Bytes& frame, FakeLine& line) {
    if (frame.size() < 6 || frame[1] != address_) return;
    LoaderRequest request{frame[4], Bytes(frame.begin() + 5, frame.end() - 1),
                          replyBudget ? replyBudget() : uint16_t{0}, line_.settings.baudRate,
                          clock_.NowMs()};
    requests.push_back(request);
    if (onRequest) onRequest(request);
    if (deadCommands.count(request.command)) return;
    if (request.command == 1) {
      if (silentIdentifies > 0) {
        --silentIdentifies;
        return;
      }
      line.Reply(ReplyFrame(1, identification, address_));
      return;
    }
    line.Reply(ReplyFrame(request.command, {}, address_));
  }
  FakeLine& line_;
  FakeClock& clock_;
  uint8_t address_;
};

inline Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The identification replies: A's unused byte and type code; B's type code, two unused
// bytes, the revision byte, one unused byte and the six bytes the device keeps (C1..C6).
inline Bytes IdentA(uint16_t type) {
  return {0x00, static_cast<uint8_t>(type), static_cast<uint8_t>(type >> 8)};
}
inline Bytes IdentB(uint16_t type, uint8_t revisionByte) {
  return {static_cast<uint8_t>(type),
          static_cast<uint8_t>(type >> 8),
          0x11,
          0x22,
          revisionByte,
          0x33,
          0xC1,
          0xC2,
          0xC3,
          0xC4,
          0xC5,
          0xC6};
}

// Recognisable image bytes: each tells its position.
inline Bytes Image(size_t size) {
  Bytes image(size);
  for (size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(i * 13 + i / 256);
  return image;
}

}  // namespace corvane::testing
