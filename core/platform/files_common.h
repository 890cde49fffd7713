#pragma once

// The parts of writing a file that are the same on every system.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace corvane {

// A fresh name beside `target` for the file a write goes to before it replaces the target:
// hidden, and unique by the process id and a count kept for the process's lifetime.
std::filesystem::path TemporaryPathBeside(const std::filesystem::path& target,
                                          unsigned long processId);

// The messages of a file that could not be read: it could not be opened or read (`reason` is
// the system's own text), it is no regular file, or it is larger than `maxBytes`.
std::string ReadFailureText(const std::filesystem::path& path, const std::string& reason);
std::string NotARegularFileText(const std::filesystem::path& path);
std::string TooLargeFileText(const std::filesystem::path& path, uint64_t maxBytes);

// Reads an open file whose size was `size` when it was opened, through `readSome` (the bytes
// it read into the buffer, 0 at the end; it throws FileError on failure). Throws FileError
// when the file is, or grows, larger than `maxBytes`; never holds more than one byte past it.
std::vector<uint8_t> ReadOpenFile(const std::filesystem::path& path, uint64_t size,
                                  uint64_t maxBytes,
                                  const std::function<size_t(uint8_t*, size_t)>& readSome);

// The message of a folder that no file can be written into; `reason` is the system's text.
std::string FolderNotWritableText(const std::filesystem::path& folder, const std::string& reason);

// The message of a folder whose disk has no room for a file of `bytes` bytes.
std::string FolderFullText(const std::filesystem::path& folder, uint64_t bytes);

// The message of a write to `target` that failed; `reason` is the system's own text.
std::string WriteFailureText(const std::filesystem::path& target, const std::string& reason);

// The name the system's file calls are given for `path`. Windows: an absolute path with the
// "\\?\" prefix once it is too long for the old 260-character limit, so firmware, settings
// and backup files deep in a folder tree work on every Windows; elsewhere `path` itself.
std::filesystem::path SystemFileName(const std::filesystem::path& path);

}  // namespace corvane
