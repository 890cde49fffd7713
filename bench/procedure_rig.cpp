/*
 * Times whole firmware updates and settings backups over a TSL_RS link to the emulator's terminal,
 * and plain replays of requests without that link. The rig sets up ports, link and step context
 * once; RunUpdate and RunBackup hand their step to Measure, which watches the link's frames. The
 * requests it records have the form ReplayOnTheLine takes, so the same bytes can be timed over a
 * RawLine.
 */
#include "procedure_rig.h"

#include <array>
#include <exception>
#include <stdexcept>
#include <vector>

#include "boot/firmware_image.h"
#include "boot/firmware_update.h"
#include "measure.h"
#include "platform/clock.h"
#include "platform/priority.h"
#include "raw_line.h"
#include "settings/settings_backup.h"

namespace corvane::bench {
namespace {

template <typename Step>
ProcedureRun Measure(ProcedureRig& rig, Step step) {
  ProcedureRun run;
  BenchHost& host = rig.Host();
  // The verdict below counts the host's messages, so those of an earlier run must not remain.
  host.Clear();
  TSL_RS& link = rig.Link();
  // Room for 20000 exchanges up front keeps the vectors from reallocating while the clock runs.
  run.exchangeNs.wallNs.reserve(20000);
  run.requests.reserve(20000);
  int64_t sentAt = 0;
  link.FrameObserver = [&run, &sentAt](FrameDirection direction, std::span<const uint8_t> frame) {
    if (direction == FrameDirection::Sent) {
      ++run.exchanges;
      run.requests.emplace_back(frame.begin(), frame.end());
      sentAt = WallNs();
    } else {
      // Timed from the latest frame sent. A request without a reply adds no sample, so exchanges
      // can exceed the number of times.
      run.exchangeNs.wallNs.push_back(WallNs() - sentAt);
    }
  };
  const int64_t cpu0 = CpuNs();
  const int64_t wall0 = WallNs();
  StepOutcome outcome = StepOutcome::Failed;
  try {
    outcome = step(rig.Context()).outcome;
  } catch (const std::exception& error) {
    run.problem = error.what();
  }
  run.wallNs = WallNs() - wall0;
  run.cpuNs = CpuNs() - cpu0;
  // The observer refers to locals of this call and must not outlast it.
  link.FrameObserver = nullptr;
  // Completed takes all three: the step's outcome, no error shown, and exactly one information
  // message.
  run.completed =
      outcome == StepOutcome::Completed && host.errors.empty() && host.infos.size() == 1;
  if (!run.completed && run.problem.empty()) {
    run.problem = host.errors.empty() ? "the step did not complete" : host.errors.front();
  }
  return run;
}

}  // namespace

ProcedureRig::ProcedureRig(const std::string& simPath, std::filesystem::path workFolder) {
  // The order matters: the port system is created from the mapped table, the link uses the port
  // system, and the context refers to the link.
  table_.Map(kSimPortNumber, simPath);
  ports_ = CreateSystemPortSystem(table_);
  link_ = std::make_unique<TSL_RS>(LinkServices{host_, *ports_, SystemClock(), SystemPriority()});
  if (!link_->IsAvailable(kSimPortNumber)) {
    throw std::runtime_error("the emulator's terminal " + simPath + " cannot be opened");
  }
  link_->PortNumber = kSimPortNumber;
  context_ = std::make_unique<StepContext>(
      StepContext{*link_, host_, SystemClock(), devices_, false, std::move(workFolder), [] {
                    return LocalMoment{2025, 1, 1, 0, 0};
                  }});
}

ProcedureRun RunUpdate(ProcedureRig& rig) {
  return Measure(rig, [](StepContext& context) {
    return RunFirmwareUpdate(
        context, FileFromDialog(context.host, FileKind::Firmware, kMaxFirmwareFileSize));
  });
}

ProcedureRun RunBackup(ProcedureRig& rig) {
  ProcedureRun run = Measure(
      rig, [&rig](StepContext& context) { return RunSettingsBackup(context, rig.Settings()); });
  // Removes the backups so that they do not pile up from run to run; a file that cannot be removed
  // is passed over.
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(rig.Context().backupFolder)) {
    if (entry.path().extension() == ".nast") std::filesystem::remove(entry.path(), ignored);
  }
  return run;
}

ProcedureRun ReplayOnTheLine(const std::string& path,
                             const std::vector<std::vector<uint8_t>>& requests) {
  ProcedureRun run;
  RawLine line(path);
  std::array<uint8_t, 256> reply{};
  run.exchangeNs.wallNs.reserve(requests.size());
  const int64_t cpu0 = CpuNs();
  const int64_t wall0 = WallNs();
  // One unanswered request turns this false, but the replay goes on, and that exchange's sample
  // holds the wait for the time-out.
  run.completed = true;
  for (const auto& request : requests) {
    const int64_t t0 = WallNs();
    line.Write(request.data(), request.size());
    // A silent reply (cmdReset may get none) ends this exchange after the time-out.
    if (!line.ReadFrame(reply)) run.completed = false;
    run.exchangeNs.wallNs.push_back(WallNs() - t0);
    ++run.exchanges;
  }
  run.wallNs = WallNs() - wall0;
  run.cpuNs = CpuNs() - cpu0;
  if (!run.completed) run.problem = "a request went unanswered on the line";
  return run;
}

}  // namespace corvane::bench
