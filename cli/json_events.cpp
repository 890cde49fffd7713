#include "cli/json_events.h"

#include <nlohmann/json.hpp>

#include <ostream>

#include "cli/device_summary.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace corvane::cli {

using nlohmann::json;

std::string_view OutcomeName(StepOutcome outcome) {
  switch (outcome) {
    case StepOutcome::Completed:
      return "completed";
    case StepOutcome::Cancelled:
      return "cancelled";
    case StepOutcome::Failed:
      break;
  }
  return "failed";
}

std::string_view FailureName(FailureReason failure) {
  switch (failure) {
    case FailureReason::None:
      return "none";
    case FailureReason::NothingWritten:
      return "nothing_written";
    case FailureReason::AnotherDevice:
      return "another_device";
    case FailureReason::LayoutMismatch:
      return "layout_mismatch";
    case FailureReason::FirmwareIncomplete:
      return "firmware_incomplete";
    case FailureReason::SettingsIncomplete:
      break;
  }
  return "settings_incomplete";
}

JsonEvents::JsonEvents(std::ostream& out, Clock& clock)
    : JsonEvents(out, clock, std::make_shared<std::mutex>(), {}) {}

JsonEvents::JsonEvents(std::ostream& out, Clock& clock, std::shared_ptr<std::mutex> lock,
                       std::string port)
    : out_(out), clock_(clock), lock_(std::move(lock)), port_(std::move(port)) {}

JsonEvents JsonEvents::ForPort(std::string port) const {
  return JsonEvents(out_, clock_, lock_, std::move(port));
}

template <typename Json>
void JsonEvents::Write(Json& event) {
  // The product's texts are UTF-8 already; anything else is replaced rather than refused.
  const std::string line = event.dump(-1, ' ', false, json::error_handler_t::replace);
  const std::lock_guard guard(*lock_);
  out_ << line << '\n' << std::flush;
}

namespace {

json Event(std::string_view name, const std::string& port) {
  json event = {{"version", kJsonFormatVersion}, {"event", name}};
  if (!port.empty()) event["port"] = port;
  return event;
}

template <typename T>
json OrNull(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

std::string VersionText(uint16_t version) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(version));
  return text;
}

}  // namespace

void JsonEvents::StepStarted(std::string_view step) {
  json event = Event("step_started", port_);
  event["step"] = step;
  event["time_ms"] = clock_.NowMs();
  Write(event);
}

void JsonEvents::Progress(std::string_view step, std::string_view label,
                          const ProgressFigures& figures) {
  json event = Event("progress", port_);
  event["step"] = step;
  event["label"] = label;
  event["percent"] = figures.percent;
  event["bytes_done"] = OrNull(figures.bytesDone);
  event["bytes_total"] = OrNull(figures.bytesTotal);
  event["pages_done"] = OrNull(figures.pagesDone);
  event["pages_total"] = OrNull(figures.pagesTotal);
  Write(event);
}

void JsonEvents::Device(const DeviceIdentity& device) {
  json event = Event("device", port_);
  event["type"] = device.type;
  event["device_version"] = VersionText(device.version);
  Write(event);
}

void JsonEvents::FileWritten(const std::filesystem::path& path) {
  json event = Event("file_written", port_);
  event["path"] = PathToUtf8(path);
  Write(event);
}

void JsonEvents::Message(std::string_view kind, std::string_view text) {
  json event = Event("message", port_);
  event["kind"] = kind;
  event["text"] = text;
  Write(event);
}

void JsonEvents::StepFinished(std::string_view step, StepOutcome outcome, int exitStatus,
                              std::string_view message, std::optional<FailureReason> failure,
                              uint64_t durationMs) {
  json event = Event("step_finished", port_);
  event["step"] = step;
  event["outcome"] = OutcomeName(outcome);
  event["failure"] =
      failure && *failure != FailureReason::None ? json(FailureName(*failure)) : json(nullptr);
  event["exit_status"] = exitStatus;
  event["message"] = message;
  event["duration_ms"] = durationMs;
  Write(event);
}

void JsonEvents::Finished(std::string_view command, int exitStatus, std::string_view message,
                          uint64_t durationMs) {
  json event = Event("finished", port_);
  event["command"] = command;
  event["exit_status"] = exitStatus;
  event["message"] = message;
  event["duration_ms"] = durationMs;
  Write(event);
}

void JsonEvents::DeviceSummary(const DeviceRun& run) {
  json event = Event("device_summary", port_);
  event["path"] = run.path;
  event["type"] = run.device ? json(run.device->type) : json(nullptr);
  event["device_version"] = run.device ? json(VersionText(run.device->version)) : json(nullptr);
  event["outcome"] = RunOutcomeName(run.status);
  event["exit_status"] = run.status;
  event["message"] = run.message;
  event["duration_ms"] = run.durationMs;
  event["backup_file"] = run.backupFile.empty() ? json(nullptr) : json(PathToUtf8(run.backupFile));
  event["log_file"] = run.logFile.empty() ? json(nullptr) : json(PathToUtf8(run.logFile));
  Write(event);
}

void JsonEvents::Other(std::string_view name,
                       std::initializer_list<std::pair<std::string_view, std::string>> fields) {
  json event = Event(name, port_);
  for (const auto& [key, value] : fields) event[std::string(key)] = value;
  Write(event);
}

}  // namespace corvane::cli
