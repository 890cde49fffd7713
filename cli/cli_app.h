#pragma once

#include <string>

namespace corvane::cli {

struct Environment;

// The whole program: parses the command line, runs the command, gives the exit status.
int RunCli(int argc, const char* const* argv, Environment& environment);

// The usage text that --help prints.
std::string UsageText();

}  // namespace corvane::cli
