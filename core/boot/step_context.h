#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boot/bootloader_commands.h"
#include "boot/flash_plan.h"
#include "boot/refusal_values.h"
#include "boot/run_context.h"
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

// What a step that does not complete leaves in the device, so that its caller can say what
// the device now holds and what to do next.
enum class FailureReason {
  None,                // the step completed
  NothingWritten,      // ended before its first write: the device holds what it held
  AnotherDevice,       // the device that answered is not the one expected; nothing was read
  LayoutMismatch,      // the backup's settings layout is not the firmware's; nothing written
  FirmwareIncomplete,  // ended while the flash was written, or before its closing steps
                       // finished: the firmware must be loaded again
  SettingsIncomplete,  // ended while the settings were written, or they did not read back as
                       // written: they must be written again
};

// The device a caller expects a step to find: the step ends right after the device has
// answered, with `refusalFormat` shown and nothing read or written, when another one answers.
// Its first "%s" (if any) names the device that answered, its second the one expected.
struct ExpectedDevice {
  DeviceIdentity identity;
  std::string_view refusalFormat;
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
  // Checked the moment the device answers; empty: any device will do.
  std::optional<ExpectedDevice> expectedDevice = {};
  // What the device would hold if the step running now ended here, kept up to date by the
  // step as it goes: an error that leaves a step as an exception still tells its caller
  // whether the device was written.
  FailureReason failureSoFar = FailureReason::NothingWritten;
  // What this run owns of its own: how its backups are named, and with whom it shares their
  // folder.
  RunContext run = {};
};

// How a step ended. Failures that the step shows itself (ShowError) are Failed; errors it
// does not catch leave it as exceptions after its clean-up.
enum class StepOutcome { Completed, Cancelled, Failed };

// What a step run as a plan only (a dry run) would write: it made every check of the real step,
// then stopped right before the first write.
struct StepPlan {
  // One settings region as the restore would write it.
  struct Region {
    int index = 0;              // the entry number in both tables
    uint16_t deviceOffset = 0;  // where in the device's settings memory it goes
    uint16_t deviceLength = 0;  // the length named to the device
    uint16_t bytes = 0;         // the bytes sent from the backup
    size_t sourcePosition = 0;  // where in the backup's image they come from
  };
  std::optional<FlashPlan> flash;  // the firmware update's pages
  std::vector<Region> regions;     // the restore's regions, in order
};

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
  // What the device holds when the step did not complete; None when it did.
  FailureReason failure = FailureReason::NothingWritten;
  // The bytes of the backup file written, as they were written.
  std::vector<uint8_t> writtenBytes;
  // The step's closing message (error or information) as shown, or empty.
  std::string message;
  // A refusal's values that its message does not name, when the step refused a file.
  std::optional<RefusalValues> refusal;
  // A step run as a plan only that would have run: what it would have written.
  std::optional<StepPlan> plan;
};

}  // namespace corvane
