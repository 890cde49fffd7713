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

// The name the system's file calls are given for `path`. Windows: an absolute path with the
// "\\?\" prefix once it is too long for the old 260-character limit, so firmware, settings
// and backup files deep in a folder tree work on every Windows; elsewhere `path` itself.
std::filesystem::path SystemFileName(const std::filesystem::path& path);

}  // namespace corvane
