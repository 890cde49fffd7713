#pragma once

#include <string>
#include <vector>

namespace corvane {

// The program's arguments as UTF-8 text. On Windows `argv` holds them in the ANSI code page,
// which loses every character outside it (Cyrillic file names on a Western system), so they
// are taken from the wide command line instead; elsewhere `argv` is already UTF-8.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace corvane
