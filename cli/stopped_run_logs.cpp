/*
 * Keeps, for a signal handler, the open logs and the last words for them. The normal threads
 * prepare complete strings and publish them through atomics; WriteEnding only loads those and
 * appends. The files are borrowed, so a log must stay open until Finish or Clear has dropped it.
 */
#include "cli/stopped_run_logs.h"

#include <cstdint>
#include <span>
#include <utility>

#include "platform/files.h"

namespace corvane::cli {
namespace {

void AppendLine(AppendFile& file, const std::string& line) noexcept {
  if (line.empty()) return;
  file.Append({reinterpret_cast<const uint8_t*>(line.data()), line.size()});
}

}  // namespace

void StoppedRunLogs::SetEndingLines(std::string interrupted, std::string terminated,
                                    std::string hungUp) {
  // Lowered while the strings are replaced; in that time WriteEnding leaves this line out but
  // still writes what the device holds.
  endingsSet_.store(0);
  endings_[kInterrupted] = std::move(interrupted) + "\n";
  endings_[kTerminated] = std::move(terminated) + "\n";
  endings_[kHungUp] = std::move(hungUp) + "\n";
  endingsSet_.store(1);
}

int StoppedRunLogs::Add(AppendFile& file) {
  const size_t slot = used_.load();
  if (slot >= kSlots) return -1;
  // The pointer goes in before the count grows, so a handler that sees the slot also sees its
  // file.
  slots_[slot].file.store(&file);
  used_.store(slot + 1);
  return static_cast<int>(slot);
}

void StoppedRunLogs::SetHolds(int slot, std::string text) {
  if (slot < 0) return;
  Slot& at = slots_[slot];
  // The string is finished before its address is published. Growing the vector moves only the
  // unique_ptrs, so addresses already handed out stay valid.
  at.texts.push_back(std::make_unique<std::string>(std::move(text) + "\n"));
  at.holds.store(at.texts.back().get());
}

void StoppedRunLogs::Finish(int slot) {
  if (slot >= 0) slots_[slot].file.store(nullptr);
}

void StoppedRunLogs::Clear() {
  // The count drops first, so that a handler starting now finds no slots to visit.
  const size_t used = used_.exchange(0);
  for (size_t i = 0; i < used; ++i) {
    slots_[i].file.store(nullptr);
    slots_[i].holds.store(nullptr);
    slots_[i].texts.clear();
  }
}

void StoppedRunLogs::WriteEnding(Ending ending) noexcept {
  const size_t used = used_.load();
  for (size_t i = 0; i < used && i < kSlots; ++i) {
    // Taking the pointer out also means that a second signal finds null and adds nothing more.
    AppendFile* file = slots_[i].file.exchange(nullptr);  // each log is ended once
    if (!file) continue;
    if (endingsSet_.load() != 0) AppendLine(*file, endings_[ending]);
    if (const std::string* holds = slots_[i].holds.load()) AppendLine(*file, *holds);
  }
}

namespace {
// Made before main() runs: a handler never meets it half made.
StoppedRunLogs runLogs;
}  // namespace

StoppedRunLogs& RunLogs() {
  return runLogs;
}

}  // namespace corvane::cli
