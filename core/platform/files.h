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

// Reads a whole file. Throws FileError with a message that names the file.
std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path);

enum class ExistingFile { Replace, Keep };

// Writes `bytes` to a temporary file in the target's folder and renames it over the target,
// so the target is either the old file or the whole new one. With ExistingFile::Keep an
// existing target is left alone and the call returns false. Throws FileError on failure,
// leaving no temporary file behind.
bool WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                         ExistingFile existing = ExistingFile::Replace);

// The running program's own executable.
std::filesystem::path ExecutablePath();

}  // namespace corvane
