#include <signal.h>
#include <unistd.h>

#include <csignal>

#include "base/texts.h"
#include "cli/console.h"
#include "cli/exit_status.h"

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
  ::_exit(kExitCancelled);
}

}  // namespace

void PrepareConsole() {}

void InstallInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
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
