#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "base/texts.h"
#include "cli/console.h"
#include "cli/exit_status.h"

namespace corvane::cli {
namespace {

std::atomic<int> interrupts{0};

// The console's code pages before the program switched them; 0 while nothing was switched.
// The console belongs to the person's shell, which gets its own code pages back at exit.
UINT savedOutputCodePage = 0;
UINT savedInputCodePage = 0;

void RestoreCodePages() {
  if (savedOutputCodePage) SetConsoleOutputCP(savedOutputCodePage);
  if (savedInputCodePage) SetConsoleCP(savedInputCodePage);
}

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
  // ExitProcess runs no exit handlers.
  RestoreCodePages();
  ExitProcess(kExitCancelled);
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
