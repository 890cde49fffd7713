/*
 * Takes time from std::chrono's steady clock, so setting the system's date or time moves no
 * deadline.
 */
#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace corvane {
namespace {

class SteadyClock final : public Clock {
 public:
  uint64_t NowMs() override {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  }
  void SleepMs(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

}  // namespace

Clock& SystemClock() {
  // Built on the first call, which C++ makes safe between threads.
  static SteadyClock clock;
  return clock;
}

}  // namespace corvane
