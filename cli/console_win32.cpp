#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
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

// How long the handler waits at most for events under way and for the run's own closing
// event: quitting stays quick whatever the main thread does.
constexpr int kWritersWaitMs = 50;
constexpr int kClosingWaitMs = 100;

// The console's code pages before the program switched them; 0 while nothing was switched.
// The console belongs to the person's shell, which gets its own code pages back at exit.
UINT savedOutputCodePage = 0;
UINT savedInputCodePage = 0;

void RestoreCodePages() {
  if (savedOutputCodePage) SetConsoleOutputCP(savedOutputCodePage);
  if (savedInputCodePage) SetConsoleCP(savedInputCodePage);
}

uint64_t MonotonicMs() {
  return GetTickCount64();
}

// Writes all of `bytes` to the C runtime's descriptor `fd`, which turns line ends into CR LF
// as the standard streams always did.
bool WriteAllTo(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const unsigned chunk = static_cast<unsigned>(std::min<size_t>(bytes.size() - done, 1u << 30));
    const int n = _write(fd, bytes.data() + done, chunk);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void Note(std::string_view text) {
  if (stderrLost.load() != 0) return;
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  WriteFile(err, "\r\n", 2, &written, nullptr);
  WriteFile(err, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  WriteFile(err, "\r\n", 2, &written, nullptr);
}

// The --json stream's closing line when Ctrl+C quits: written here when the run's own has not
// been begun, after the events under way, and nothing after it.
void EndJson() {
  if (!ending.Armed()) return;  // no --json
  if (!ending.Claim()) {
    for (int ms = 0; ms < kClosingWaitMs && !ending.Written(); ++ms) Sleep(1);
    return;
  }
  stdoutGate.Close();
  for (int ms = 0; ms < kWritersWaitMs && stdoutGate.Busy(); ++ms) Sleep(1);
  // Written past the C runtime, whose lock a thread blocked in a write may hold; its line end
  // made CR LF by hand, as the runtime makes it on this stream.
  char line[3 * 1024 + 1];
  size_t size = ending.Format(SignalEnding::kInterrupted, MonotonicMs(), line, sizeof line - 1);
  if (size == 0 || stdoutLost.load() != 0) return;
  line[size - 1] = '\r';
  line[size++] = '\n';
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(size), &written, nullptr);
}

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  switch (interrupts.Pressed()) {
    case InterruptState::Press::Cancel:
    case InterruptState::Press::StopAfterPage:
      Note(notes.cancelRequested);
      return TRUE;
    case InterruptState::Press::Warn:
      Note(notes.programmingWarning);
      return TRUE;
    case InterruptState::Press::Quit:
      break;
  }
  RunLogs().WriteEnding(StoppedRunLogs::kInterrupted);
  EndJson();
  Note(notes.interrupted);
  // ExitProcess runs no exit handlers.
  RestoreCodePages();
  ExitProcess(kExitCancelled);
}

bool WriteStdout(std::string_view bytes) {
  // After the handler's closing line nothing more goes to the stream.
  if (!stdoutGate.Enter()) return true;
  const bool whole = WriteAllTo(1, bytes);
  stdoutGate.Leave();
  return whole;
}

bool WriteStderr(std::string_view bytes) {
  return WriteAllTo(2, bytes);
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

void PrepareConsole() {
  savedOutputCodePage = GetConsoleOutputCP();
  savedInputCodePage = GetConsoleCP();
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
  std::atexit(RestoreCodePages);
}

void InstallInterruptHandler() {
  notes = TranslatedConsoleNotes();
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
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
  return _isatty(_fileno(stderr)) != 0;
}
bool StdinIsTerminal() {
  return _isatty(_fileno(stdin)) != 0;
}

}  // namespace corvane::cli
