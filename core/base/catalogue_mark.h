#pragma once

namespace corvane {

// Marks a text for the message catalogue where it is defined (a constant); Tr() of
// platform/translation.h translates it where it is used. The command line's own texts are
// defined in the base layer too, below the code that knows the user's language.
constexpr const char* TrNoop(const char* english) {
  return english;
}

}  // namespace corvane
