#pragma once

#include "base/catalogue_mark.h"

namespace corvane {

// The command line's and the emulator's own texts (help, usage errors, prompts, status lines,
// tables) come from a message catalogue in the user's language: Russian under a Russian locale,
// the English given otherwise. The product's designed texts (base/texts.h) never pass through
// here: they read the same in every locale.
//
// Opens the catalogue of `domain` (the program's texts) for the user's language; before it, and
// when there is none, Tr() gives the English back.
void UseUserLanguage(const char* domain);

// `english` in the user's language, or `english` itself. The text is found by its English
// words, so keep a text that carries values as one pattern (FormatValues) rather than pieces.
const char* Tr(const char* english);

}  // namespace corvane
