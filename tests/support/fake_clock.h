#pragma once

#include <cstdint>
#include <vector>

#include "platform/clock.h"

namespace corvane::testing {

// A clock that moves only when told to, or when something sleeps or waits on it.
class FakeClock final : public Clock {
 public:
  uint64_t NowMs() override { return now_; }
  void SleepMs(uint32_t ms) override {
    now_ += ms;
    sleeps_.push_back(ms);
  }
  void Advance(uint64_t ms) { now_ += ms; }
  const std::vector<uint32_t>& Sleeps() const { return sleeps_; }

 private:
  uint64_t now_ = 1000000;
  std::vector<uint32_t> sleeps_;
};

}  // namespace corvane::testing
