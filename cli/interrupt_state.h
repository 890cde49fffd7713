#pragma once

#include <atomic>

namespace corvane::cli {

// What the person's Ctrl+C presses (and output that went away, which counts as one press)
// have asked for, as the steps see it through Environment::interruptCount:
//  - kNoInterrupt: nothing;
//  - kStopAtSafePoint: every step stops where it may be cancelled, but a firmware update that
//    is writing the device's flash goes on to its end (the press came while it did);
//  - kStopEverywhere: a firmware update too stops, after the page being written.
inline constexpr int kNoInterrupt = 0;
inline constexpr int kStopAtSafePoint = 1;
inline constexpr int kStopEverywhere = 2;

// Ctrl+C as a state machine that the signal handler drives: lock-free, so the handler may
// call it, and shared by every thread of --all. The first press cancels; while a firmware
// update writes the flash the first press only warns (stopping then would leave the firmware
// incomplete), the second stops it after the page being written; the press after that quits.
class InterruptState {
 public:
  static_assert(std::atomic<int>::is_always_lock_free);

  // What a press does, in the order of the presses.
  enum class Press {
    Cancel,         // the first: steps stop where they may
    Warn,           // the first while flash is written: only a warning
    StopAfterPage,  // the second while flash is written
    Quit,           // one more: the program ends at once
  };

  Press Pressed();
  // The output went away: the same as a first press, without a note; later ones change
  // nothing. True for the first.
  bool LoseOutput();
  bool OutputLost() const { return outputLost_.load() != 0; }

  int Level() const { return level_.load(); }

  // A firmware update begins or ends writing the flash; several devices (--all) may at once.
  void EnterProgramming() { programming_.fetch_add(1); }
  void LeaveProgramming() { programming_.fetch_sub(1); }

 private:
  // Moves the level from `from` to `to`; false when another press got there first.
  bool Move(int from, int to) { return level_.compare_exchange_strong(from, to); }

  std::atomic<int> level_{kNoInterrupt};
  std::atomic<int> programming_{0};
  std::atomic<int> outputLost_{0};
};

}  // namespace corvane::cli
