#pragma once

// Checks of option values that every command shares.
#include <CLI/CLI.hpp>

#include <string>

#include "platform/translation.h"

namespace corvane::cli {

// An option or argument given an empty text (--port "") is a mistake, never the same as
// leaving it out: it would silently search for the device, run without a trace, or write a
// backup into the current folder.
inline CLI::Validator NonEmpty() {
  return CLI::Validator(
      [](std::string& value) {
        return value.empty() ? std::string(Tr("an empty value is not allowed here"))
                             : std::string();
      },
      "");
}

}  // namespace corvane::cli
