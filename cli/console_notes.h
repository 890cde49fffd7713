#pragma once

// What the console's signal and event handlers say. A handler must not look a text up in the
// catalogue (that is not safe inside a signal handler), so the texts are looked up once, when
// the handlers are installed, and the handlers only write them.
namespace corvane::cli {

struct ConsoleNotes {
  const char* cancelRequested;
  const char* programmingWarning;
  const char* interrupted;
  const char* outputLost;
};

// The notes in the user's language.
ConsoleNotes TranslatedConsoleNotes();

}  // namespace corvane::cli
