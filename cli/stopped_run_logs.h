#pragma once

// --all: what each device's log says when a signal ends the run (SIGTERM, SIGHUP, the Ctrl+C
// that quits at once). A device's log is begun afresh when the run starts and gets each line
// as it is shown, so a run that never reaches its end still leaves its own log, not the one
// before; the signal handler then adds that the run was stopped and what the device now
// holds. Those last words are kept current by the device's thread as its run goes on.
#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace corvane {
class AppendFile;
}

namespace corvane::cli {

class StoppedRunLogs {
 public:
  enum Ending { kInterrupted, kTerminated, kHungUp };
  static constexpr size_t kSlots = 64;

  // The line each way of ending adds, in the person's language: in the main thread, before
  // any log is added.
  void SetEndingLines(std::string interrupted, std::string terminated, std::string hungUp);
  // A device's log, open for the run; its slot, or -1 when all are taken (that log then ends
  // as it stands). In the main thread, before the devices run.
  int Add(AppendFile& file);
  // What the device would hold if the run ended now. From the device's own thread.
  void SetHolds(int slot, std::string text);
  // The device's run has ended and its log says so itself.
  void Finish(int slot);
  // Every device has finished: the slots are free again. In the main thread.
  void Clear();

  // Adds to each log of a device still at work the line for `ending` and what the device now
  // holds. Async-signal-safe: no allocation, no lock.
  void WriteEnding(Ending ending) noexcept;

 private:
  struct Slot {
    std::atomic<AppendFile*> file{nullptr};
    std::atomic<const std::string*> holds{nullptr};
    // Every text ever published, so that a handler reading an older one never reads freed
    // memory; a run publishes a handful.
    std::vector<std::unique_ptr<std::string>> texts;
  };

  std::string endings_[3];
  std::atomic<int> endingsSet_{0};
  Slot slots_[kSlots];
  std::atomic<size_t> used_{0};
};

// The one the signal handlers write from.
StoppedRunLogs& RunLogs();

}  // namespace corvane::cli
