/*
 * Turns presses and lost output into a stop level that only rises, using atomic exchanges in place
 * of locks.
 */
#include "cli/interrupt_state.h"

namespace corvane::cli {

InterruptState::Press InterruptState::Pressed() {
  for (;;) {
    const int level = level_.load();
    const bool programming = programming_.load() > 0;
    if (level == kNoInterrupt) {
      // A failed Move means the level changed meanwhile; the loop reads both values again and
      // decides afresh.
      if (programming ? Move(level, kStopAtSafePoint) : Move(level, kStopEverywhere)) {
        return programming ? Press::Warn : Press::Cancel;
      }
    } else if (level == kStopAtSafePoint && programming) {
      if (Move(level, kStopEverywhere)) return Press::StopAfterPage;
    } else {
      // Everything that could be cancelled has been: the next press is the way out.
      return Press::Quit;
    }
  }
}

bool InterruptState::LoseOutput() {
  if (outputLost_.exchange(1) != 0) return false;
  int level = kNoInterrupt;
  // Moves only from kNoInterrupt, so a level that a press already raised stays.
  level_.compare_exchange_strong(level,
                                 programming_.load() > 0 ? kStopAtSafePoint : kStopEverywhere);
  return true;
}

}  // namespace corvane::cli
