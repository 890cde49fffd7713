#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ostream>
#include <string_view>

#include "base/texts.h"
#include "cli/console.h"
#include "cli/console_notes.h"
#include "cli/console_output.h"
#include "cli/exit_status.h"
#include "cli/interrupt_state.h"
#include "cli/signal_ending.h"
#include "cli/stopped_run_logs.h"
#include "platform/files.h"
#include "platform/posix/write_all.h"

namespace corvane::cli {
namespace {

InterruptState interrupts;
// Set when the handlers are installed; until then the English.
ConsoleNotes notes{text::kCliCancelRequested.data(), text::kCliProgrammingWarning.data(),
                   text::kCliInterrupted.data(), text::kCliOutputLost.data()};
SignalEnding ending;
OutputGate stdoutGate;
std::atomic<int> stdoutLost{0};
std::atomic<int> stderrLost{0};

// How long a handler waits at most: for events under way on other threads, for the run's own
// closing event, and for room on a stream. Quitting stays quick whatever the main thread does.
constexpr int kWritersWaitMs = 50;
constexpr int kClosingWaitMs = 100;
constexpr int kRoomWaitMs = 100;

uint64_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

void PauseOneMs() {
  timespec pause{0, 1000000};
  nanosleep(&pause, nullptr);
}

// Writes from a signal handler, only while the stream takes it: a reader that stopped reading
// never holds the program up. Only async-signal-safe calls.
void WriteIfRoom(int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    pollfd pfd{fd, POLLOUT, 0};
    const int ready = poll(&pfd, 1, kRoomWaitMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || !(pfd.revents & POLLOUT)) return;
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// A note on a line of its own (a progress line may be open).
void Note(std::string_view text) {
  if (stderrLost.load() != 0) return;
  char line[1024];
  const size_t size = std::min(text.size(), sizeof line - 2);
  line[0] = '\n';
  std::memcpy(line + 1, text.data(), size);
  line[size + 1] = '\n';
  WriteIfRoom(STDERR_FILENO, line, size + 2);
}

// The --json stream's closing line when a signal ends the run: written here when the run's
// own has not been begun, after the events under way, and nothing after it.
void EndJson(SignalEnding::Kind kind) {
  if (!ending.Armed()) return;  // no --json
  if (!ending.Claim()) {
    for (int ms = 0; ms < kClosingWaitMs && !ending.Written(); ++ms) PauseOneMs();
    return;
  }
  stdoutGate.Close();
  for (int ms = 0; ms < kWritersWaitMs && stdoutGate.Busy(); ++ms) PauseOneMs();
  char line[3 * 1024];
  const size_t size = ending.Format(kind, MonotonicMs(), line, sizeof line);
  if (size > 0 && stdoutLost.load() == 0) WriteIfRoom(STDOUT_FILENO, line, size);
}

void OnInterrupt(int) {
  const int saved = errno;
  switch (interrupts.Pressed()) {
    case InterruptState::Press::Cancel:
    case InterruptState::Press::StopAfterPage:
      Note(notes.cancelRequested);
      break;
    case InterruptState::Press::Warn:
      Note(notes.programmingWarning);
      break;
    case InterruptState::Press::Quit:
      RemovePendingTemporaryFile();
      RunLogs().WriteEnding(StoppedRunLogs::kInterrupted);
      EndJson(SignalEnding::kInterrupted);
      Note(notes.interrupted);
      // Another device's thread (--all) may have begun a write meanwhile.
      RemovePendingTemporaryFile();
      ::_exit(kExitCancelled);
  }
  errno = saved;
}

// The program is being ended (a closed terminal, a shutdown, kill): a backup file being
// written is left as it was before, without its hidden temporary file. The signal then ends
// the program as it would have without this handler; the system closes the port.
void OnTermination(int signal) {
  // The signal is delivered again only once this returns; until then the interrupted code
  // runs on with the errno it had.
  const int saved = errno;
  RemovePendingTemporaryFile();
  RunLogs().WriteEnding(signal == SIGTERM ? StoppedRunLogs::kTerminated : StoppedRunLogs::kHungUp);
  EndJson(signal == SIGTERM ? SignalEnding::kTerminated : SignalEnding::kHungUp);
  // Another device's thread (--all) may have begun a write meanwhile.
  RemovePendingTemporaryFile();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  ::raise(signal);
  errno = saved;
}

bool WriteStdout(std::string_view bytes) {
  // After a handler's closing line nothing more goes to the stream.
  if (!stdoutGate.Enter()) return true;
  // A descriptor left non-blocking by whoever started the program waits for room as a
  // blocking one would.
  const bool whole = WriteAll(STDOUT_FILENO, reinterpret_cast<const uint8_t*>(bytes.data()),
                              bytes.size(), -1) == bytes.size();
  stdoutGate.Leave();
  return whole;
}

bool WriteStderr(std::string_view bytes) {
  return WriteAll(STDERR_FILENO, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                  -1) == bytes.size();
}

void StdoutLost() {
  stdoutLost.store(1);
  interrupts.LoseOutput();
  Note(notes.outputLost);
}

void StderrLost() {
  stderrLost.store(1);
  interrupts.LoseOutput();
}

}  // namespace

void PrepareConsole() {}

void InstallInterruptHandler() {
  notes = TranslatedConsoleNotes();
  // While one handler runs, the others wait: each may end the program.
  sigset_t endings;
  sigemptyset(&endings);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&endings, signal);

  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  action.sa_mask = endings;
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);

  struct sigaction termination {};
  termination.sa_handler = OnTermination;
  termination.sa_mask = endings;
  for (const int signal : {SIGTERM, SIGHUP}) sigaction(signal, &termination, nullptr);

  // A reader that went away, or a file size limit, shows as a failed write, which the program
  // handles, instead of ending it in the middle of a step.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (const int signal : {SIGPIPE, SIGXFSZ}) sigaction(signal, &ignore, nullptr);
}

InterruptState& Interrupts() {
  return interrupts;
}

std::ostream& ConsoleOut() {
  static ConsoleOutput buffer(WriteStdout, StdoutLost);
  static std::ostream stream(&buffer);
  return stream;
}

std::ostream& ConsoleErr() {
  static ConsoleOutput buffer(WriteStderr, StderrLost);
  static std::ostream stream(&buffer);
  return stream;
}

void ArmJsonEnding(const JsonEnding& lines) {
  ending.Arm(lines, MonotonicMs());
}

bool ClaimJsonEnding() {
  return ending.Claim();
}

void JsonEndingWritten() {
  ending.MarkWritten();
}

bool StderrIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}
bool StdinIsTerminal() {
  return ::isatty(STDIN_FILENO) == 1;
}

}  // namespace corvane::cli
