#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane::bench {

// The emulator's terminal opened as plainly as possible (raw, 115200 8N2, reads that return
// at once), for the loops that Corvane is compared with. Closed on destruction.
class RawLine {
 public:
  explicit RawLine(const std::string& path);
  ~RawLine();
  RawLine(const RawLine&) = delete;
  RawLine& operator=(const RawLine&) = delete;

  int Fd() const { return fd_; }
  // Writes all of `data`; throws std::runtime_error when the terminal refuses it.
  void Write(const uint8_t* data, size_t size);
  // Waits in poll and reads until the frame its first byte announces is complete; false when
  // the reply does not come within the time-out.
  bool ReadFrame(std::array<uint8_t, 256>& frame, int timeoutMs = 500);

 private:
  int fd_ = -1;
};

}  // namespace corvane::bench
