#pragma once

// A host without the link's purges, time-outs and retries, for seeing what the emulator sends
// and in which order: requests go out as they are, replies are read frame by frame as they
// come.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/serial_port.h"
#include "support/link_fixture.h"

namespace corvane::testing {

class RawHost {
 public:
  using Bytes = std::vector<uint8_t>;

  // A budget for a reply that will come, far above any reply time or fault delay used with
  // it, so that a busy machine never turns it into a missing one.
  static constexpr uint32_t kReplyBudgetMs = 30000;

  explicit RawHost(const std::string& path) : port_(OpenSerialDevice(path)) {
    EXPECT_NE(port_, nullptr) << path;
  }

  // Request and reply frames have the same shape: length, address 253, word 1, command,
  // payload, checksum.
  static Bytes Frame(uint8_t command, const Bytes& payload = {}) {
    return ReplyFrame(command, payload);
  }

  // Writes all of `frames` in one call, so that the emulator reads them together.
  void Write(const std::vector<Bytes>& frames) {
    Bytes bytes;
    for (const auto& frame : frames) bytes.insert(bytes.end(), frame.begin(), frame.end());
    if (!port_) return;
    EXPECT_EQ(port_->Write(bytes.data(), bytes.size()), bytes.size());
  }

  // The next whole frame as its length byte delimits it; what arrived of it when the budget
  // ran out.
  Bytes ReadFrame() {
    Bytes frame;
    size_t want = 1;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kReplyBudgetMs);
    while (port_ && frame.size() < want && std::chrono::steady_clock::now() < deadline) {
      uint8_t byte = 0;
      if (port_->ReadByte(byte) == 0) {
        port_->WaitReadable(100);
        continue;
      }
      frame.push_back(byte);
      if (frame.size() == 1) want = byte == 0 ? 256 : byte;
    }
    return frame;
  }

  // The next `count` frames.
  std::vector<Bytes> ReadFrames(size_t count) {
    std::vector<Bytes> frames;
    for (size_t i = 0; i < count; ++i) frames.push_back(ReadFrame());
    return frames;
  }

 private:
  std::unique_ptr<SerialPort> port_;
};

}  // namespace corvane::testing
