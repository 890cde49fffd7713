#pragma once

#include <string>
#include <vector>

namespace corvane::cli {

struct Environment;

// The whole program: parses the command line (the program's name first, then its arguments, in
// UTF-8), runs the command, gives the exit status.
int RunCli(const std::vector<std::string>& arguments, Environment& environment);

// The usage text that --help prints.
std::string UsageText();

}  // namespace corvane::cli
