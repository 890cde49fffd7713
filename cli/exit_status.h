#pragma once

#include "boot/step_context.h"

namespace corvane::cli {

// The program's exit statuses; scripts rely on them.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;     // the step failed; the product's message on stderr
inline constexpr int kExitUsage = 2;      // cannot start: bad usage, unusable input or port
inline constexpr int kExitCancelled = 3;  // Ctrl+C, --wait ran out, or the person said no
// stdout or stderr could no longer be written; the step in progress went on as after a first
// Ctrl+C, so it ran to its end or stopped where it safely could.
inline constexpr int kExitOutputLost = 4;

constexpr int ExitStatusOf(StepOutcome outcome) {
  switch (outcome) {
    case StepOutcome::Completed:
      return kExitDone;
    case StepOutcome::Cancelled:
      return kExitCancelled;
    case StepOutcome::Failed:
      break;
  }
  return kExitFailed;
}

}  // namespace corvane::cli
