#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace corvane::cli {

// One closing line of --json for a run that a signal ends, made while the program still runs
// normally: its text before and after the run's length in milliseconds.
struct EndingLine {
  std::string before, after;
};

// The closing lines for each way a signal ends a run, and how long the run had lasted when
// they were made.
struct JsonEnding {
  EndingLine interrupted;  // Ctrl+C that quits at once
  EndingLine terminated;   // SIGTERM
  EndingLine hungUp;       // SIGHUP
  uint64_t elapsedMs = 0;
};

// The closing line of the --json stream, kept where a signal handler can write it: copied into
// fixed buffers beforehand, finished with the elapsed time by hand, without allocating or
// locking. The run's own end and a handler race for the one closing line; whoever claims it
// first writes it, so that exactly one is written and it is the last.
class SignalEnding {
 public:
  enum Kind { kInterrupted, kTerminated, kHungUp };

  // Not from a handler; once per run, before any handler may need it. `nowMs` is the clock a
  // handler reads (MonotonicMs of the console), now.
  void Arm(const JsonEnding& ending, uint64_t nowMs);
  bool Armed() const { return armed_.load() != 0; }
  // True for the first caller only: it writes the closing line.
  bool Claim();
  // The run's own closing event has been written (after a successful Claim).
  void MarkWritten() { written_.store(1); }
  bool Written() const { return written_.load() != 0; }

  // The whole line for `kind` at `nowMs` into `buffer`; 0 when nothing was armed or the line
  // does not fit. Async-signal-safe.
  size_t Format(Kind kind, uint64_t nowMs, char* buffer, size_t size) const;

 private:
  static constexpr size_t kPartSize = 1024;
  struct Part {
    char text[kPartSize];
    size_t size = 0;
  };
  struct Line {
    Part before, after;
  };

  static bool Copy(const std::string& text, Part& part);

  Line lines_[3];
  uint64_t startMs_ = 0;
  std::atomic<int> armed_{0};
  std::atomic<int> claimed_{0};
  std::atomic<int> written_{0};
};

// Keeps a handler's closing line from meeting another thread's event on standard output: the
// writers of that stream enter the gate around each write; the handler closes it, which turns
// the writes that follow into nothing, and waits a bounded time for those under way.
class OutputGate {
 public:
  // False once the gate is closed: the write must not be made.
  bool Enter();
  void Leave() { inside_.fetch_sub(1); }
  void Close() { closed_.store(1); }
  bool Busy() const { return inside_.load() > 0; }

 private:
  std::atomic<int> inside_{0};
  std::atomic<int> closed_{0};
};

}  // namespace corvane::cli
