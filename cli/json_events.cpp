/*
 * Turns what happens in a run into JSON events, one compact object per line. Each event starts in
 * Event, which sets the version, the name and the writer's port and location; the method then adds
 * its own fields and passes the object to Write. Write prints it under a mutex shared by all
 * writers derived through ForPort, so lines from parallel devices do not mix. SignalEndings alone
 * prints nothing: it prepares closing lines for a signal that may end the run later.
 */
#include "cli/json_events.h"

#include <nlohmann/json.hpp>

#include <ostream>

#include "base/format.h"
#include "base/texts.h"
#include "cli/device_summary.h"
#include "cli/exit_status.h"
#include "cli/json_text.h"
#include "cli/signal_ending.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/translation.h"

namespace corvane::cli {

using nlohmann::json;

// Failed leaves the switch, so a value outside the enum also reads "failed". With no default case,
// the compiler can warn when a new outcome is not handled.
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

// Creates a mutex of its own, so two writers built this way on one stream would not keep each
// other out; further writers for the same stream have to come from ForPort.
JsonEvents::JsonEvents(std::ostream& out, Clock& clock)
    : JsonEvents(out, clock, std::make_shared<std::mutex>(), {}) {}

JsonEvents::JsonEvents(std::ostream& out, Clock& clock, std::shared_ptr<std::mutex> lock,
                       std::string port)
    : out_(out), clock_(clock), lock_(std::move(lock)), port_(std::move(port)) {}

// The new writer shares the stream, clock and mutex but not the location, which starts empty:
// SetLocation has to be called on it separately. The stream and clock are held by reference and
// must outlive every writer.
JsonEvents JsonEvents::ForPort(std::string port) const {
  return JsonEvents(out_, clock_, lock_, std::move(port));
}

template <typename Json>
void JsonEvents::Write(Json& event) {
  // The product's texts are UTF-8 already; anything else is replaced rather than refused.
  const std::string line = event.dump(-1, ' ', false, json::error_handler_t::replace);
  // The text is complete before the lock is taken, so other threads wait only for the output
  // itself. The flush lets a reader see each event at once instead of when a buffer fills.
  const std::lock_guard guard(*lock_);
  out_ << line << '\n' << std::flush;
}

namespace {

// Text for a field: bytes that are not UTF-8 each become U+FFFD.
json Text(std::string_view bytes) {
  return LossyUtf8(bytes);
}

// A field that holds a path: its text as above and, when that lost bytes, the exact bytes in
// "<field>_base64" beside it.
void PutPath(json& event, const std::string& field, std::string_view bytes) {
  // The bytes 61 FF give "a" and U+FFFD in the field, and "Yf8=" in its "_base64" companion, from
  // which a reader can recover the real name.
  event[field] = Text(bytes);
  if (!IsUtf8(bytes)) event[field + "_base64"] = Base64(bytes);
}

void PutPath(json& event, const std::string& field, const std::filesystem::path& path) {
  // An empty path is written as null, so the field is present either way.
  if (path.empty()) {
    event[field] = nullptr;
    return;
  }
  // The explicit string_view selects the overload above; a std::string would convert to a path
  // just as well.
  PutPath(event, field, std::string_view(PathToUtf8(path)));
}

// An empty port or location is left out rather than written as null. nlohmann::json keeps its keys
// sorted by name, so the order of the assignments here and in the callers does not show in the
// output.
json Event(std::string_view name, const std::string& port, const std::string& location) {
  json event = {{"version", kJsonFormatVersion}, {"event", name}};
  if (!port.empty()) event["port"] = Text(port);
  if (!location.empty()) event["location"] = Text(location);
  return event;
}

// Keeps a figure that is not known in the event as null, so a progress event has the same keys
// each time.
template <typename T>
json OrNull(const std::optional<T>& value) {
  return value ? json(*value) : json(nullptr);
}

std::string VersionText(uint16_t version) {
  // Six characters and the terminating zero fit: 258 becomes "0x0102", and the largest value
  // "0xFFFF".
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(version));
  return text;
}

}  // namespace

void JsonEvents::StepStarted(std::string_view step) {
  json event = Event("step_started", port_, location_);
  event["step"] = step;
  event["time_ms"] = clock_.NowMs();
  Write(event);
}

void JsonEvents::Progress(std::string_view step, std::string_view label,
                          const ProgressFigures& figures) {
  json event = Event("progress", port_, location_);
  event["step"] = step;
  event["label"] = Text(label);
  event["percent"] = figures.percent;
  event["bytes_done"] = OrNull(figures.bytesDone);
  event["bytes_total"] = OrNull(figures.bytesTotal);
  event["pages_done"] = OrNull(figures.pagesDone);
  event["pages_total"] = OrNull(figures.pagesTotal);
  Write(event);
}

void JsonEvents::Waiting(std::string_view step, uint64_t elapsedSeconds) {
  json event = Event("waiting", port_, location_);
  event["step"] = step;
  event["elapsed_s"] = elapsedSeconds;
  Write(event);
}

void JsonEvents::Device(const DeviceIdentity& device) {
  json event = Event("device", port_, location_);
  event["type"] = device.type;
  event["device_version"] = VersionText(device.version);
  Write(event);
}

void JsonEvents::FileWritten(const std::filesystem::path& path) {
  json event = Event("file_written", port_, location_);
  PutPath(event, "path", path);
  Write(event);
}

void JsonEvents::Message(std::string_view kind, std::string_view text) {
  json event = Event("message", port_, location_);
  event["kind"] = kind;
  event["text"] = Text(text);
  Write(event);
}

void JsonEvents::StepFinished(std::string_view step, StepOutcome outcome, int exitStatus,
                              std::string_view message, std::optional<FailureReason> failure,
                              uint64_t durationMs, const json* values) {
  json event = Event("step_finished", port_, location_);
  event["step"] = step;
  event["outcome"] = OutcomeName(outcome);
  event["failure"] =
      failure && *failure != FailureReason::None ? json(FailureName(*failure)) : json(nullptr);
  event["exit_status"] = exitStatus;
  event["message"] = Text(message);
  event["duration_ms"] = durationMs;
  // Without values the key is absent, not null; Finished does the same.
  if (values) event["values"] = *values;
  Write(event);
}

void JsonEvents::Finished(std::string_view command, int exitStatus, std::string_view message,
                          uint64_t durationMs, const json* values) {
  json event = Event("finished", port_, location_);
  event["command"] = Text(command);
  event["exit_status"] = exitStatus;
  event["message"] = Text(message);
  event["duration_ms"] = durationMs;
  if (values) event["values"] = *values;
  Write(event);
}

// Each ending is split around the digits of its duration, so finishing the line takes only the
// first part, a number and the second part, with no JSON to build at that point.
JsonEnding JsonEvents::SignalEndings(std::string_view command, uint64_t elapsedMs) const {
  // Made whole here, with a number in place of the duration that the handler cuts out and
  // puts the real one in; the fields stay in the order every other event has.
  constexpr uint64_t kPlaceholder = 9876543210987654321u;
  const std::string placeholder = std::to_string(kPlaceholder);
  const auto line = [&](int exitStatus, std::string_view message) {
    json event = Event("finished", port_, location_);
    event["command"] = Text(command);
    event["exit_status"] = exitStatus;
    event["message"] = Text(message);
    event["duration_ms"] = kPlaceholder;
    const std::string text = event.dump(-1, ' ', false, json::error_handler_t::replace) + '\n';
    // The first match is the duration: with sorted keys only "command" stands before
    // "duration_ms", while "message" comes after it. A command containing these same digits would
    // break the split.
    const size_t at = text.find(placeholder);
    return EndingLine{text.substr(0, at), text.substr(at + placeholder.size())};
  };
  JsonEnding ending;
  ending.interrupted = line(kExitCancelled, Tr(text::kCliInterrupted.data()));
  // As a shell reports a program that a signal ended: 128 and the signal's number.
  ending.terminated =
      line(128 + 15, FormatText(Tr(text::kCliEndedBySignalFormat.data()), "SIGTERM"));
  // Gives status 129; the SIGTERM line above gives 143.
  ending.hungUp = line(128 + 1, FormatText(Tr(text::kCliEndedBySignalFormat.data()), "SIGHUP"));
  ending.elapsedMs = elapsedMs;
  return ending;
}

void JsonEvents::DeviceSummary(const DeviceRun& run) {
  // The run's own location wins; the writer's is used only when the run has none.
  json event = Event("device_summary", port_, run.location.empty() ? location_ : run.location);
  PutPath(event, "path", std::string_view(run.path));
  // When the device was never identified, both its type and its version are null.
  event["type"] = run.device ? json(run.device->type) : json(nullptr);
  event["device_version"] = run.device ? json(VersionText(run.device->version)) : json(nullptr);
  event["outcome"] = RunOutcomeName(run.status);
  event["exit_status"] = run.status;
  event["message"] = Text(run.message);
  event["duration_ms"] = run.durationMs;
  PutPath(event, "backup_file", run.backupFile);
  PutPath(event, "log_file", run.logFile);
  Write(event);
}

void JsonEvents::Other(std::string_view name,
                       const std::vector<std::pair<std::string_view, std::string>>& fields) {
  json event = Event(name, port_, {});
  // Assigned after the common keys, so a field named "port" would replace the writer's.
  for (const auto& [key, value] : fields) event[std::string(key)] = Text(value);
  Write(event);
}

void JsonEvents::Fields(std::string_view name, const json& fields) {
  json event = Event(name, port_, location_);
  // `fields` has to be an object, as its keys become keys of the event and replace common ones of
  // the same name. Strings inside it do not go through Text; bytes that are not UTF-8 are left to
  // the replace handler in Write.
  for (const auto& [key, value] : fields.items()) event[key] = value;
  Write(event);
}

}  // namespace corvane::cli
