#include <signal.h>
#include <unistd.h>

#include <csignal>

#include "base/texts.h"
#include "cli/console.h"
#include "cli/exit_status.h"
#include "platform/files.h"

namespace corvane::cli {
namespace {

volatile std::sig_atomic_t interrupts = 0;

void WriteLine(std::string_view text) {
  // Only async-signal-safe calls here; a short write of a note is acceptable.
  if (::write(STDERR_FILENO, "\n", 1) < 0) return;
  if (::write(STDERR_FILENO, text.data(), text.size()) < 0) return;
  if (::write(STDERR_FILENO, "\n", 1) < 0) return;
}

void OnInterrupt(int) {
  if (interrupts == 0) {
    interrupts = 1;
    WriteLine(text::kCliCancelRequested);
    return;
  }
  WriteLine(text::kCliInterrupted);
  RemovePendingTemporaryFile();
  ::_exit(kExitCancelled);
}

// The program is being ended (a closed terminal, a shutdown, kill): a backup file being
// written is left as it was before, without its hidden temporary file. The signal then ends
// the program as it would have without this handler; the system closes the port.
void OnTermination(int signal) {
  RemovePendingTemporaryFile();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  ::raise(signal);
}

}  // namespace

void PrepareConsole() {}

void InstallInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);

  struct sigaction termination {};
  termination.sa_handler = OnTermination;
  sigemptyset(&termination.sa_mask);
  for (const int signal : {SIGTERM, SIGHUP}) sigaction(signal, &termination, nullptr);
}

int InterruptCount() {
  return interrupts;
}

bool StderrIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}
bool StdinIsTerminal() {
  return ::isatty(STDIN_FILENO) == 1;
}

}  // namespace corvane::cli
