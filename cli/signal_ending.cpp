/*
 * Prepares the closing line of a run in fixed buffers, so that finishing it later takes only
 * atomics, memcpy and arithmetic. Arm fills the buffers and then sets the flag that Format checks
 * first; Claim settles who writes the line, and OutputGate counts the writers still inside.
 */
#include "cli/signal_ending.h"

#include <cstring>

namespace corvane::cli {

bool SignalEnding::Copy(const std::string& text, Part& part) {
  if (text.size() > sizeof part.text) return false;
  std::memcpy(part.text, text.data(), text.size());
  part.size = text.size();
  return true;
}

void SignalEnding::Arm(const JsonEnding& ending, uint64_t nowMs) {
  // Disarmed while the buffers change: Format returns 0 instead of reading a half-copied line.
  armed_.store(0);
  // In the order of Kind, which Format uses as the index.
  const EndingLine* given[3] = {&ending.interrupted, &ending.terminated, &ending.hungUp};
  for (int i = 0; i < 3; ++i) {
    if (!Copy(given[i]->before, lines_[i].before) || !Copy(given[i]->after, lines_[i].after)) {
      return;  // a line too long for its buffer: better none than a cut one
    }
  }
  // With nowMs 10000 and elapsedMs 1500 the run began at 8500, so Format at 12000 gives 3500.
  startMs_ = nowMs - ending.elapsedMs;
  armed_.store(1);
}

bool SignalEnding::Claim() {
  int unclaimed = 0;
  return claimed_.compare_exchange_strong(unclaimed, 1);
}

size_t SignalEnding::Format(Kind kind, uint64_t nowMs, char* buffer, size_t size) const {
  if (armed_.load() == 0) return 0;
  const Line& line = lines_[kind];
  char digits[24];
  size_t count = 0;
  uint64_t elapsed = nowMs >= startMs_ ? nowMs - startMs_ : 0;
  // Digits come out lowest first and are copied backwards below; do-while makes a zero length
  // print "0".
  do {
    digits[count++] = static_cast<char>('0' + elapsed % 10);
    elapsed /= 10;
  } while (elapsed > 0);
  if (line.before.size + count + line.after.size > size) return 0;
  size_t at = 0;
  std::memcpy(buffer, line.before.text, line.before.size);
  at += line.before.size;
  while (count > 0) buffer[at++] = digits[--count];
  std::memcpy(buffer + at, line.after.text, line.after.size);
  return at + line.after.size;
}

bool OutputGate::Enter() {
  // Counted before the flag is read: the other way round, a writer could pass the check, and a
  // handler could close the gate and find nobody inside just before the write. A refused writer
  // takes its count back here, so it must not call Leave.
  inside_.fetch_add(1);
  if (closed_.load() == 0) return true;
  inside_.fetch_sub(1);
  return false;
}

}  // namespace corvane::cli
