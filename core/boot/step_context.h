#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "boot/bootloader_commands.h"
#include "platform/serial_port.h"

namespace corvane {

class Clock;
class DeviceList;
class Host;
class TSL_RS;

// Local date and time as the backup file name uses it.
struct LocalMoment {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
};

// What the three steps share: the one link object, the person at the screen, the clock, the
// device search, and the main window's fields that the procedures use.
struct StepContext {
  TSL_RS& link;
  Host& host;
  Clock& clock;
  DeviceList& devices;
  bool autoSearch = true;
  // Where backups are written: the program's folder (the current directory set at start).
  std::filesystem::path backupFolder;
  std::function<LocalMoment()> now;  // the local date and time
};

// How a step ended. Failures that the step shows itself (ShowError) are Failed; errors it
// does not catch leave it as exceptions after its clean-up.
enum class StepOutcome { Completed, Cancelled, Failed };

// What a step hands back to its caller, so that a front end decides its exit status and its
// own messages from facts rather than from the texts the step showed.
struct StepResult {
  StepOutcome outcome = StepOutcome::Failed;
  // The device's type and version as its bootloader answered cmdConnect; empty when the step
  // ended before the device answered.
  std::optional<DeviceIdentity> device;
  // The backup file written (a backup that completed), else empty.
  std::filesystem::path writtenFile;
  // Why the system refused the device's port, when the step ended before the device answered
  // and that refusal was the last thing the port did: the search found the device but not
  // its port ("Не вижу МК.", with the reason shown under it), or the connection loop could
  // not reopen the port before it was cancelled.
  std::optional<OpenFailure> portFailure;
};

}  // namespace corvane
