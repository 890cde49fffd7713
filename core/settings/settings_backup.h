#pragma once

#include "boot/step_context.h"
#include "settings/settings_state.h"

namespace corvane {

// Step 1: saves the device's settings into a new backup file. Finds and connects to the
// device, reads blocks 1 to 127 (not cancellable once reading starts), builds the whole file
// in memory and writes it atomically into the backup folder under a name made from the
// current date and time; an existing backup is never replaced (a later one of the same minute
// gets "_2", "_3", ...). The closing message names the file written. A link error or a file
// that cannot be written is not caught: it leaves after the clean-up, and no file is left
// behind. Every way out once the connection has begun frees the progress window and closes
// the port. The version word it read is kept in `state`; the result names the file written.
StepResult RunSettingsBackup(StepContext& context, SettingsState& state);

}  // namespace corvane
