/*
 * Looks up the handlers' four notes; the braces fill ConsoleNotes by position, so their order must
 * match its fields.
 */
#include "cli/console_notes.h"

#include "base/texts.h"
#include "platform/translation.h"

namespace corvane::cli {

ConsoleNotes TranslatedConsoleNotes() {
  return {
      Tr(text::kCliCancelRequested.data()),
      Tr(text::kCliProgrammingWarning.data()),
      Tr(text::kCliInterrupted.data()),
      Tr(text::kCliOutputLost.data()),
  };
}

}  // namespace corvane::cli
