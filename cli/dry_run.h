#pragma once

// What a dry run (flash --dry-run, restore --dry-run) tells once every check of the step has
// passed: the plan the step would have carried out, on standard output and as a `plan` event.
#include "boot/step_context.h"

namespace corvane::cli {

class Session;

// Shows `plan` (of the step named `step`) and makes its summary the run's closing message.
void ShowPlan(Session& session, std::string_view step, const StepPlan& plan);

}  // namespace corvane::cli
