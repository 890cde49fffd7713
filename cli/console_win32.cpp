#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "base/texts.h"
#include "cli/console.h"
#include "cli/exit_status.h"

namespace corvane::cli {
namespace {

std::atomic<int> interrupts{0};

void WriteLine(std::string_view text) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  WriteFile(err, "\r\n", 2, &written, nullptr);
  WriteFile(err, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  WriteFile(err, "\r\n", 2, &written, nullptr);
}

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (interrupts.fetch_add(1) == 0) {
    WriteLine(text::kCliCancelRequested);
    return TRUE;
  }
  WriteLine(text::kCliInterrupted);
  ExitProcess(kExitCancelled);
}

}  // namespace

void PrepareConsole() {
  SetConsoleOutputCP(CP_UTF8);
  SetConsoleCP(CP_UTF8);
}

void InstallInterruptHandler() {
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int InterruptCount() {
  return interrupts.load();
}

bool StderrIsTerminal() {
  return _isatty(_fileno(stderr)) != 0;
}
bool StdinIsTerminal() {
  return _isatty(_fileno(stdin)) != 0;
}

}  // namespace corvane::cli
