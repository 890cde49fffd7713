#pragma once

#include "boot/step_context.h"

namespace corvane::cli {

// The program's exit statuses; scripts rely on them.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;     // the step failed; the product's message on stderr
inline constexpr int kExitUsage = 2;      // cannot start: bad usage, unusable input or port
inline constexpr int kExitCancelled = 3;  // Ctrl+C, --wait ran out, or the person said no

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
