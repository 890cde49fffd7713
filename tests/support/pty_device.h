#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace corvane::testing {

// The device end of a pseudo-terminal, for the POSIX serial code tested for real: the port
// under test opens path().
class PtyDevice {
 public:
  PtyDevice() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(master_, 0);
    grantpt(master_);
    unlockpt(master_);
    path_ = ptsname(master_);
  }
  ~PtyDevice() { Close(); }
  const std::string& path() const { return path_; }

  // Reads one whole request frame (its length byte says how long it is).
  std::vector<uint8_t> ReadFrame() {
    std::vector<uint8_t> frame;
    size_t want = 1;
    while (frame.size() < want) {
      pollfd pfd{master_, POLLIN, 0};
      if (poll(&pfd, 1, 5000) <= 0) break;
      uint8_t byte;
      if (read(master_, &byte, 1) != 1) break;
      frame.push_back(byte);
      if (frame.size() == 1) want = byte == 0 ? 256 : byte;
    }
    return frame;
  }
  void Send(const std::vector<uint8_t>& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void Close() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

 private:
  int master_ = -1;
  std::string path_;
};

}  // namespace corvane::testing
