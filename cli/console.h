#pragma once

// The few things the command-line program needs from the console that differ between systems.
#include <iosfwd>

namespace corvane::cli {

class InterruptState;
struct JsonEnding;

// Console output in UTF-8 (the product's texts are Russian).
void PrepareConsole();

// Ctrl+C drives Interrupts() (interrupt_state.h): each press that does not quit prints a
// note; the one that quits ends the program at once with exit status 3 (the operating system
// closes the port with the process). Being ended by a signal (SIGTERM, SIGHUP) or by such a
// press leaves no temporary file of a backup being written behind, and with --json writes the
// stream's closing event (ArmJsonEnding). Output that goes away (a closed pipe, SIGPIPE) or a
// file size limit (SIGXFSZ) ends nothing: the failed write is noticed instead.
void InstallInterruptHandler();
InterruptState& Interrupts();

// The program's standard output and error. Each is written in one piece at every flush; the
// first write that fails loses that stream for the rest of the run (nothing more is tried on
// it) and counts as a first Ctrl+C (InterruptState::LoseOutput). Lost standard output is said
// once on standard error.
std::ostream& ConsoleOut();
std::ostream& ConsoleErr();

// --json: the closing event that a signal ending the run writes; the run's own closing event
// is written only after ClaimJsonEnding says so, and then JsonEndingWritten is called.
void ArmJsonEnding(const JsonEnding& ending);
bool ClaimJsonEnding();
void JsonEndingWritten();

bool StderrIsTerminal();
bool StdinIsTerminal();

}  // namespace corvane::cli
