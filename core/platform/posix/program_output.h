#pragma once

// Runs a system program with fixed arguments (no shell: nothing in them is read as a command)
// and takes what it prints.
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// The standard output of `program` (looked up in PATH) run with `arguments`; its standard input
// and error are /dev/null. nullopt when it cannot be started or does not end with status 0.
std::optional<std::string> ProgramOutput(const std::string& program,
                                         const std::vector<std::string>& arguments);

}  // namespace corvane
