#pragma once

#include <cstdint>

namespace corvane {

// Millisecond time source for every deadline, pause and retry rule. A 64-bit monotonic
// count never wraps, so deadlines are plain comparisons.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint64_t NowMs() = 0;
  virtual void SleepMs(uint32_t ms) = 0;
};

// The machine's monotonic clock.
Clock& SystemClock();

}  // namespace corvane
