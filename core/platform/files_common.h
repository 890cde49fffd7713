#pragma once

// The parts of writing a file that are the same on every system.
#include <filesystem>
#include <string>

namespace corvane {

// A fresh name beside `target` for the file a write goes to before it replaces the target:
// hidden, and unique by the process id and a count kept for the process's lifetime.
std::filesystem::path TemporaryPathBeside(const std::filesystem::path& target,
                                          unsigned long processId);

// The message of a write to `target` that failed; `reason` is the system's own text.
std::string WriteFailureText(const std::filesystem::path& target, const std::string& reason);

}  // namespace corvane
