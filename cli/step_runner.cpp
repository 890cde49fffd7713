/*
 * Checks the backup folder before any device work and carries the steps of a command from start to
 * report. Begin names a step and starts its clock; Run executes it, turns its result or its error
 * into a StepReport and passes that to Finish, which sets the closing message and sends the event.
 * The name and start time set by Begin are what Finish reports, so Begin comes first for a step
 * that the events should show.
 */
#include "cli/step_runner.h"

#include "base/errors.h"
#include "base/format.h"
#include "base/texts.h"
#include "cli/cli_session.h"
#include "cli/exit_status.h"
#include "cli/json_events.h"
#include "cli/value_lines.h"
#include "link/open_failure_advice.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/translation.h"
#include "settings/backup_file.h"

namespace corvane::cli {

std::filesystem::path BackupFolderOption(const std::string& given) {
  const std::filesystem::path folder =
      given.empty() ? std::filesystem::current_path() : PathFromUtf8(given);
  // Messages show the folder as the person typed it, not the converted path.
  const std::string shown = given.empty() ? PathToUtf8(folder) : given;
  std::error_code error;
  // The overload with an error code does not throw: a folder that cannot be examined counts as not
  // a directory and is refused here. The current directory skips this test but not the one for
  // writing.
  if (!given.empty() && !std::filesystem::is_directory(folder, error)) {
    const bool exists = std::filesystem::exists(folder, error);
    throw ValuedUsageError(
        FormatText(Tr(text::kCliNoSuchFolderFormat.data()), given),
        FolderLine(shown, exists ? FolderProblem::NotAFolder : FolderProblem::DoesNotExist, {},
                   kBackupFileSize));
  }
  // A folder that cannot take the file is refused before the device is read, too.
  try {
    CheckFolderWritable(folder, kBackupFileSize);
  } catch (const FolderError& failure) {
    throw ValuedUsageError(failure.what(),
                           FolderLine(shown, failure.Problem(), failure.Reason(), kBackupFileSize));
  } catch (const FileError& failure) {
    throw UsageError(failure.what());
  }
  // Made absolute so that a later change of the current directory does not move the backup.
  return std::filesystem::absolute(folder);
}

void StepRunner::Begin(std::string_view step, std::string_view title) {
  current_ = step;
  startedAt_ = session_.Env().clock.NowMs();
  session_.SetCurrentStep(current_);
  if (!title.empty()) session_.Host().Err() << "== " << title << '\n' << std::flush;
  if (JsonEvents* events = session_.Events()) events->StepStarted(current_);
}

StepReport StepRunner::Run(const std::function<StepResult(StepContext&)>& step) {
  // Zero means that Begin has not been called; the step is then timed from here, though without a
  // name it gets no started or finished event.
  if (startedAt_ == 0) startedAt_ = session_.Env().clock.NowMs();
  StepContext& context = session_.Context();
  StepReport report;
  std::optional<OpenFailure> portFailure;
  try {
    StepResult result = step(context);
    report.outcome = result.outcome;
    report.failure = result.failure;
    report.device = result.device;
    report.writtenFile = std::move(result.writtenFile);
    report.writtenBytes = std::move(result.writtenBytes);
    report.message = std::move(result.message);
    report.refusal = result.refusal;
    report.plan = std::move(result.plan);
    portFailure = result.portFailure;
  } catch (const UsageError&) {
    // A usage error leaves Run unreported: no StepReport, no closing message and no finished
    // event.
    throw;
  } catch (const Error& error) {
    // What the desktop program's general error display shows; the step has told, as it went,
    // what the device would hold if it ended there.
    session_.Host().ShowError(error.what());
    report.outcome = StepOutcome::Failed;
    // A step that threw returned no result, so what the device holds is known only from what the
    // step noted in the context on its way. The device and the written file stay empty in the
    // report.
    report.failure = context.failureSoFar;
    report.message = error.what();
  }
  // Settled before Finish, so that the closing message and the event carry the same explanation.
  // If the wait ran out and the port also failed to open, the port's advice replaces the message
  // about the wait.
  if (report.outcome == StepOutcome::Cancelled) {
    if (session_.Host().WaitExpired()) report.message = session_.ShowWaitExpired();
    // The device never answered because its port could not be reopened: say why. (A search
    // that found the device's port refused says so in its own message.)
    if (portFailure) {
      report.message = OpenFailureAdvice(*portFailure);
      session_.Host().ShowError(report.message);
    }
  }
  report.status = ExitStatusOf(report.outcome);
  // Not tied to success: a failed or cancelled step that returned a device still has it noted.
  if (report.device) session_.NoteDevice(*report.device);
  if (!report.writtenFile.empty()) session_.NoteWrittenFile(report.writtenFile);
  // Sent before Finish, so that the device and the file come ahead of the event that ends the
  // step.
  if (JsonEvents* events = session_.Events()) {
    if (report.device) events->Device(*report.device);
    if (!report.writtenFile.empty()) events->FileWritten(report.writtenFile);
  }
  // The designed message names no values; the line under it does.
  std::optional<ValueLine> values;
  if (report.refusal) {
    values = RefusalLine(*report.refusal);
    ShowValueLine(session_, *values);
  }
  Finish(report.outcome, report.status, report.message, report.failure,
         values ? &values->values : nullptr);
  return report;
}

void StepRunner::Finish(StepOutcome outcome, int status, const std::string& message,
                        std::optional<FailureReason> failure, const nlohmann::json* values) {
  // An empty message leaves the closing message of an earlier step in place.
  if (!message.empty()) session_.SetClosingMessage(message);
  if (JsonEvents* events = session_.Events(); events && !current_.empty()) {
    events->StepFinished(current_, outcome, status, message, failure,
                         session_.Env().clock.NowMs() - startedAt_, values);
  }
}

}  // namespace corvane::cli
