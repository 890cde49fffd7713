#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "boot/bootloader_commands.h"
#include "boot/step_context.h"

namespace corvane::cli {

class Session;

// The folder --dir names (the current directory without it), made absolute. A mistyped
// folder is found out before the device is read, not after: throws UsageError.
std::filesystem::path BackupFolderOption(const std::string& given);

// How one step of a command ended, as the command line reports it.
struct StepReport {
  StepOutcome outcome = StepOutcome::Failed;
  int status = 1;                                         // the exit status this ending stands for
  FailureReason failure = FailureReason::NothingWritten;  // what the device holds; None: done
  std::optional<DeviceIdentity> device;                   // once the device had answered
  std::filesystem::path writtenFile;     // the backup file a completed backup wrote
  std::vector<uint8_t> writtenBytes;     // and its bytes, as written
  std::string message;                   // the step's closing message, or empty
  std::optional<RefusalValues> refusal;  // a refused file's values (shown under the message)
  std::optional<StepPlan> plan;          // a dry run that would have run: what it would write
};

// Runs the steps of a command one after another on one session: names each step as it
// starts, runs it, shows an error it does not catch as the desktop program's general error
// display would, turns its ending into an exit status, and tells the --json events.
class StepRunner {
 public:
  explicit StepRunner(Session& session) : session_(session) {}

  // Announces the next step: `step` names it in the events, `title` (when given) is shown to
  // the person.
  void Begin(std::string_view step, std::string_view title = {});
  StepReport Run(const std::function<StepResult(StepContext&)>& step);
  // Ends a step that the command ran itself (not a step procedure), with its closing message.
  // `values`: the values behind the message, for its --json event.
  void Finish(StepOutcome outcome, int status, const std::string& message = {},
              std::optional<FailureReason> failure = std::nullopt,
              const nlohmann::json* values = nullptr);

 private:
  Session& session_;
  std::string current_;
  uint64_t startedAt_ = 0;
};

}  // namespace corvane::cli
