#pragma once

#include "boot/input_file.h"
#include "boot/step_context.h"
#include "settings/settings_state.h"

namespace corvane {

struct RestoreOptions {
  // Reads the whole settings memory (blocks 1 to 127) before writing and again afterwards:
  // the bytes written must be the backup's and every other byte as it was (see
  // FindRestoreMismatch); a difference fails the restore and names the byte. Off unless a
  // caller asks for it, so that a plain restore sends exactly the restore's own requests.
  bool verify = false;
  // Asks the person to replug the device first. A caller that has seen the device restart
  // itself (the service cycle) does not need to.
  bool askReplug = true;
  // Connects and makes every check, reading the device's table as the restore does, then stops
  // right before the first write (and before the verification's reading): the result is
  // Completed with the regions that would be written and no message; nothing is written.
  bool planOnly = false;
};

// Step 3: writes a backup's settings regions back into the device. Asks for the device to be
// replugged (a No ends it before anything is opened), finds and connects to the device, takes
// the backup file from `chooseFile` (called once, right after the device answered; no file
// ends the step as Cancelled), and refuses, with nothing written, a backup whose version
// word or settings layout differs from the device's, a file too short to hold its region
// table, and any table that would make it send a byte not taken from the backup (see
// PlanRestore). Then it writes region after region, each without its last 4 bytes, from
// where the backup's table puts it to where the device's table puts it. Reads of the device
// over a line that needed a retry are confirmed by reading them again. A link error or a file
// that cannot be read is not caught: it leaves after the clean-up, with no success message
// (the context's failureSoFar then says whether a region had been written). Every way out
// once the connection has begun frees the progress window and closes the port. The tables and
// version words it compared are kept in `state`; a refusal's values are in the result's
// `refusal`.
StepResult RunSettingsRestore(StepContext& context, SettingsState& state,
                              const InputFileSource& chooseFile,
                              const RestoreOptions& options = {});

}  // namespace corvane
