#pragma once

// Machine-readable events of a run (--json): one JSON object per line on standard output, each
// with the format's "version". docs/JSON.md describes every event and field; a change that
// would break a reader raises kJsonFormatVersion.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "boot/bootloader_commands.h"
#include "boot/step_context.h"
#include "cli/progress_figures.h"
#include "cli/signal_ending.h"

namespace corvane::cli {
struct DeviceRun;
}

namespace corvane {
class Clock;
}

namespace corvane::cli {

inline constexpr int kJsonFormatVersion = 1;

std::string_view OutcomeName(StepOutcome outcome);
// "nothing_written", "firmware_incomplete", ...; "none" for a completed step.
std::string_view FailureName(FailureReason failure);

// Writes the events. Several threads (one per device with --all) may share one writer: each
// event is written whole, as one line.
class JsonEvents {
 public:
  JsonEvents(std::ostream& out, Clock& clock);

  // Every event of this writer from now on carries "port" (with --all, one writer per device
  // shares the stream of the run).
  JsonEvents ForPort(std::string port) const;
  // Every event of this writer from now on carries "location": where the device the run works
  // on is plugged in.
  void SetLocation(std::string location) { location_ = std::move(location); }

  void StepStarted(std::string_view step);
  void Progress(std::string_view step, std::string_view label, const ProgressFigures& figures);
  // The bootloader has not answered for `elapsedSeconds` whole seconds.
  void Waiting(std::string_view step, uint64_t elapsedSeconds);
  void Device(const DeviceIdentity& device);
  void FileWritten(const std::filesystem::path& path);
  void Message(std::string_view kind, std::string_view text);
  // `failure`: what the device holds after a device step that did not complete (nullopt or
  // None: written as null). `values`, when given: the values behind the message, as "values".
  void StepFinished(std::string_view step, StepOutcome outcome, int exitStatus,
                    std::string_view message, std::optional<FailureReason> failure,
                    uint64_t durationMs, const nlohmann::json* values = nullptr);
  void Finished(std::string_view command, int exitStatus, std::string_view message,
                uint64_t durationMs, const nlohmann::json* values = nullptr);
  // The closing events that a signal ending the run writes in place of Finished (console.h):
  // for `command`, `elapsedMs` after the start.
  JsonEnding SignalEndings(std::string_view command, uint64_t elapsedMs) const;
  // How one device's run ended, with --all (the writer of that device's port).
  void DeviceSummary(const DeviceRun& run);
  // An event of one command's own (`ports`): `fields` are its string members; it is about no
  // one device, so the writer's "location" is not added (the fields may have their own).
  void Other(std::string_view event,
             const std::vector<std::pair<std::string_view, std::string>>& fields);
  // An event with fields of any JSON type (`inspect`'s file, a dry run's plan); the writer's
  // "port" and "location" are added as to a step's events.
  void Fields(std::string_view event, const nlohmann::json& fields);

 private:
  JsonEvents(std::ostream& out, Clock& clock, std::shared_ptr<std::mutex> lock, std::string port);
  template <typename Json>
  void Write(Json& event);

  std::ostream& out_;
  Clock& clock_;
  std::shared_ptr<std::mutex> lock_;
  std::string port_;
  std::string location_;
};

}  // namespace corvane::cli
