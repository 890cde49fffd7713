#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Paths travel through the core as UTF-8 text; these convert without the ANSI code page.
std::filesystem::path PathFromUtf8(std::string_view text);
std::string PathToUtf8(const std::filesystem::path& path);

// Reads a whole regular file of at most `maxBytes` bytes. Anything else (a folder, a FIFO, a
// device such as /dev/zero, a file larger than its format allows) is refused without waiting
// on it and without reading past the limit. Throws FileError with a message that names the
// file.
std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path, uint64_t maxBytes);

enum class ExistingFile { Replace, Keep };

// Writes `bytes` to a temporary file in the target's folder and renames it over the target,
// so the target is either the old file or the whole new one. With ExistingFile::Keep an
// existing target is left alone and the call returns false. Throws FileError on failure,
// leaving no temporary file behind.
bool WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                         ExistingFile existing = ExistingFile::Replace);

// Whether a file can be made in `folder`, found out by making (and removing) a hidden one:
// permissions, a read-only file system, a full disk or a path that is no folder all show.
// Throws FileError naming the folder when it cannot.
void CheckFolderWritable(const std::filesystem::path& folder);

// Removes the temporary file of a write that is under way, if there is one. Safe to call from
// a signal handler: a program ended by a signal calls it so that no hidden file is left.
void RemovePendingTemporaryFile();

// The running program's own executable.
std::filesystem::path ExecutablePath();

}  // namespace corvane
