#pragma once

// The few things the command-line program needs from the console that differ between systems.
namespace corvane::cli {

// Console output in UTF-8 (the product's texts are Russian).
void PrepareConsole();

// Ctrl+C: the first press is counted and a note printed; the second ends the program at once
// with exit status 3 (the operating system closes the port with the process). Being ended by
// a signal (SIGTERM, SIGHUP) or by that second press leaves no temporary file of a backup
// being written behind.
void InstallInterruptHandler();
int InterruptCount();

bool StderrIsTerminal();
bool StdinIsTerminal();

}  // namespace corvane::cli
