#pragma once

// The whole service cycle as one step: back the settings up (held in memory), load the
// firmware, wait for the device to restart, write the settings back and check them. Each part
// is the very step its own button or command runs, so the device sees the same requests.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boot/bootloader_commands.h"
#include "boot/input_file.h"
#include "boot/step_context.h"
#include "settings/settings_state.h"

namespace corvane {

enum class CyclePhase { Backup, Flash, Wait, Restore };

// Where the device was when it went away to restart.
struct DeviceDeparture {
  int32_t port = 0;      // the port it answered on
  std::string location;  // its place on the bus; empty when the system does not say
};

// What the front end does for the cycle. Every step passes through RunStep, so that the front
// end announces it and reports its ending; an Error the step leaves with is the front end's to
// show, and it hands back a Failed result (with the context's failureSoFar) in its place, so
// that the cycle can still say what the device holds. WaitForReturn is where it waits for the
// device to be back after the firmware update.
class CycleFront {
 public:
  virtual ~CycleFront() = default;
  virtual StepResult RunStep(CyclePhase phase,
                             const std::function<StepResult(StepContext&)>& step) = 0;
  // Returns once the device that left is back: the port to reach it on now (a device followed
  // by its location may be back under another port name), or nullopt when the wait was
  // cancelled. A device that never left is reached on the port it left from.
  virtual std::optional<int32_t> WaitForReturn(const DeviceDeparture& departure) = 0;
};

struct CycleInput {
  InputFileSource firmware;      // the ".rom" image, already read and checked
  DeviceIdentity firmwareFor{};  // the device type and version the image is made for
  bool verify = true;            // the restore reads the settings memory before and after
  // The error the restore ends with when the backup file no longer holds what the backup
  // saved; its "%s" names the file.
  std::string_view backupChangedFormat;
};

// How the cycle ended: the phase it stopped in (Restore and Completed: all done), and what
// the front end needs to say what the device now holds.
struct CycleResult {
  CyclePhase phase = CyclePhase::Backup;
  StepOutcome outcome = StepOutcome::Failed;
  FailureReason failure = FailureReason::NothingWritten;  // the last step's
  std::optional<DeviceIdentity> device;                   // as it first answered
  std::filesystem::path backupFile;                       // written by the backup, if it was
  // The restore found the backup file no longer holding what was saved, so nothing was
  // written: the saved bytes went into `savedAgain`, or `saveAgainError` says why they could
  // not.
  bool backupFileChanged = false;
  // The device was followed by its port name alone (the system told no place on the bus for
  // it) and another device was away restarting meanwhile: what came back on its port may be
  // the other one, so nothing was written (phase Wait, failure SettingsIncomplete).
  bool returnUntold = false;
  std::filesystem::path savedAgain;
  std::string saveAgainError;
};

// Runs the cycle on `context`. The image is checked against the device the moment it answers,
// before a block is read (another device's image ends the cycle with nothing done). After the
// update the device is followed through its restart by its location where the device list
// tells one (else by its port) and only the device at that place, answering with the type and
// version the backup read, gets the settings back (a device followed by its port only when no
// other device of the run was away restarting at the same time): the bytes the backup saved, not a
// file that changed meanwhile. The context's expected device, search switch and port are as they
// were when it returns.
CycleResult RunServiceCycle(StepContext& context, SettingsState& state, const CycleInput& input,
                            CycleFront& front);

}  // namespace corvane
