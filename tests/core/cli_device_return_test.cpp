#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/device_return.h"
#include "platform/port_watch.h"
#include "support/fake_clock.h"

namespace corvane::testing {
namespace {

using cli::ReturnPhase;
using cli::ReturnResult;

// A port that is there, then gone from `leavesAt`, then back from `returnsAt` (times relative
// to the start of the wait; 0: never). Waiting moves the fake clock.
class ScriptedWatch final : public PortWatch {
 public:
  ScriptedWatch(FakeClock& clock, uint64_t leavesAt, uint64_t returnsAt)
      : clock_(clock), start_(clock.NowMs()), leavesAt_(leavesAt), returnsAt_(returnsAt) {}

  bool Present() override {
    const uint64_t t = clock_.NowMs() - start_;
    checks.push_back(t);
    if (leavesAt_ == 0 || t < leavesAt_) return true;
    return returnsAt_ != 0 && t >= returnsAt_;
  }
  void WaitForChange(uint32_t ms) override { clock_.Advance(ms); }

  std::vector<uint64_t> checks;

 private:
  FakeClock& clock_;
  uint64_t start_, leavesAt_, returnsAt_;
};

TEST(DeviceReturnTest, TheReturnIsSeenWithinOneCheckAndEveryPhaseIsShown) {
  struct Case {
    const char* what;
    uint64_t leavesAt, returnsAt;
    ReturnResult result;
    uint64_t endsBy;  // the wait has ended no later than this
  };
  const Case cases[] = {
      {"replugged", 2000, 3005, ReturnResult::Back, 3005 + cli::kPortCheckMs},
      {"gone at once", 1, 40, ReturnResult::Back, 40 + cli::kPortCheckMs},
      {"never leaves", 0, 0, ReturnResult::NeverLeft, cli::kLeaveTimeoutMs + cli::kPortCheckMs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeClock clock;
    ScriptedWatch watch(clock, c.leavesAt, c.returnsAt);
    std::vector<ReturnPhase> phases;
    cli::ReturnWait wait;
    wait.show = [&](ReturnPhase phase, uint64_t) {
      if (phases.empty() || phases.back() != phase) phases.push_back(phase);
    };
    const uint64_t start = clock.NowMs();
    EXPECT_EQ(cli::WaitForDeviceReturn(watch, clock, wait), c.result);
    EXPECT_LE(clock.NowMs() - start, c.endsBy);
    // Never more than one check interval between two looks at the port.
    for (size_t i = 1; i < watch.checks.size(); ++i) {
      EXPECT_LE(watch.checks[i] - watch.checks[i - 1], cli::kPortCheckMs);
    }
    if (c.result == ReturnResult::Back) {
      EXPECT_EQ(phases, (std::vector<ReturnPhase>{ReturnPhase::Leaving, ReturnPhase::Returning}));
    }
  }
}

TEST(DeviceReturnTest, ADeviceThatStaysAwayWaitsUntilCancelled) {
  FakeClock clock;
  ScriptedWatch watch(clock, 100, 0);
  cli::ReturnWait wait;
  uint64_t lastElapsed = 0;
  wait.cancelled = [&](uint64_t elapsed) {
    lastElapsed = elapsed;
    return elapsed >= 60000;  // far beyond the time given to leave: no time limit once gone
  };
  EXPECT_EQ(cli::WaitForDeviceReturn(watch, clock, wait), ReturnResult::Cancelled);
  EXPECT_GE(lastElapsed, 60000u);
}

}  // namespace
}  // namespace corvane::testing
