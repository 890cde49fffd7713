#include "cli/device_return.h"

#include <algorithm>

#include "platform/clock.h"
#include "platform/port_watch.h"

namespace corvane::cli {

ReturnResult WaitForDeviceReturn(PortWatch& watch, Clock& clock, const ReturnWait& wait) {
  const uint64_t start = clock.NowMs();
  ReturnPhase phase = ReturnPhase::Leaving;
  for (;;) {
    const uint64_t elapsed = clock.NowMs() - start;
    const bool present = watch.Present();
    if (phase == ReturnPhase::Leaving) {
      if (!present) {
        phase = ReturnPhase::Returning;
      } else if (elapsed >= kLeaveTimeoutMs) {
        return ReturnResult::NeverLeft;
      }
    } else if (present) {
      return ReturnResult::Back;
    }
    if (wait.show) wait.show(phase, elapsed);
    if (wait.cancelled && wait.cancelled(elapsed)) return ReturnResult::Cancelled;
    const uint64_t before = clock.NowMs();
    watch.WaitForChange(kPortCheckMs);
    // A watch that returned at once (an event that did not concern the port) must not turn
    // the loop into a busy one.
    if (clock.NowMs() == before) clock.SleepMs(1);
  }
}

}  // namespace corvane::cli
