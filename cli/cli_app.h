#pragma once

#include <string>
#include <vector>

namespace corvane::cli {

struct Environment;

// The whole program: parses the command line (the program's name first, then its arguments, in
// UTF-8), runs the command, gives the exit status. --help prints the help that CLI11 makes from
// the options' and commands' own descriptions.
int RunCli(const std::vector<std::string>& arguments, Environment& environment);

}  // namespace corvane::cli
