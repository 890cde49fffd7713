#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/errors.h"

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

// Whether a file of `reserveBytes` bytes can be made in `folder`, found out by making (and
// removing) a hidden one with that many bytes really allocated on the disk: permissions, a
// read-only file system, a path that is no folder, and a disk, quota or file size limit
// without room for it all show. Throws FileError naming the folder when it cannot.
// The FileError it throws is a FolderError, which also says why in a form a caller can name.
void CheckFolderWritable(const std::filesystem::path& folder, uint64_t reserveBytes);

// Why a folder cannot take a file.
enum class FolderProblem {
  DoesNotExist,  // the folder (or one above it) is not there
  NotAFolder,    // the path names a file, not a folder
  NotWritable,   // the user may not create files in it
  ReadOnly,      // it is on a file system mounted read-only (or a write-protected disk)
  NoSpace,       // the disk or the user's quota has no room for the file
  CannotCreate,  // it exists, but files cannot be made in it (a system folder such as /proc)
  Other,         // anything else; the system's reason says what
};

class FolderError : public FileError {
 public:
  FolderError(const std::string& message, FolderProblem problem, std::string reason)
      : FileError(message), problem_(problem), reason_(std::move(reason)) {}
  FolderProblem Problem() const { return problem_; }
  // The system's own words for it (empty for NoSpace, which the message already names).
  const std::string& Reason() const { return reason_; }

 private:
  FolderProblem problem_;
  std::string reason_;
};

// A regular file that lines are appended to (the frame trace). Opening never waits and never
// opens what is not a regular file where the name already shows it (a FIFO, a device such as
// a serial port, a folder); what was opened is looked at again, since the name may have been
// replaced in between.
class AppendFile {
 public:
  AppendFile(AppendFile&& other) noexcept;
  AppendFile& operator=(AppendFile&& other) noexcept;
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  ~AppendFile();

  // Appends all of `bytes`; false with the system's reason when it cannot.
  bool Append(std::span<const uint8_t> bytes, std::string& reason);
  // The same without the reason: allocates nothing, so a signal handler may call it.
  bool Append(std::span<const uint8_t> bytes) noexcept;

 private:
  friend struct AppendFileOpener;
  explicit AppendFile(intptr_t handle) : handle_(handle) {}
  intptr_t handle_;
};

// Why a file could not be opened for appending.
struct AppendRefusal {
  bool notARegularFile = false;  // a folder, a device or a pipe
  std::string reason;            // otherwise the system's own text
};

// Opens `path` for appending, creating it when it is missing; nullopt, with `refusal` saying
// why, when it is no regular file or cannot be opened.
std::optional<AppendFile> OpenAppendFile(const std::filesystem::path& path, AppendRefusal& refusal);

// Removes the temporary file of every write that is under way (threads write side by side,
// each recording its own). Safe to call from a signal handler: a program ended by a signal
// calls it so that no hidden file is left.
void RemovePendingTemporaryFile();

// The running program's own executable.
std::filesystem::path ExecutablePath();

}  // namespace corvane
