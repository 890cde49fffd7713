/*
 * Holds the system-independent half of file access: UTF-8 path conversion, error messages, a
 * bounded read and temporary names. ReadOpenFile does no system call itself; the caller opens the
 * file and passes its size and a read callback, so the size limit is enforced in one place.
 */
#include "platform/files_common.h"

#include <algorithm>
#include <atomic>

#include "base/errors.h"
#include "base/format.h"
#include "base/texts.h"
#include "platform/files.h"

namespace corvane {

std::filesystem::path PathFromUtf8(std::string_view text) {
  // A char8_t string tells std::filesystem::path that the bytes are UTF-8; a plain char string
  // would go through the ANSI code page on Windows.
  std::u8string u8(text.begin(), text.end());
  return std::filesystem::path(u8);
}

std::string PathToUtf8(const std::filesystem::path& path) {
  std::u8string u8 = path.u8string();
  return std::string(u8.begin(), u8.end());
}

std::string ReadFailureText(const std::filesystem::path& path, const std::string& reason) {
  return "Не могу прочитать файл " + PathToUtf8(path) + ": " + reason + ".";
}

std::string FolderNotWritableText(const std::filesystem::path& folder, const std::string& reason) {
  return FormatText(FormatText(text::kFolderNotWritableFormat, PathToUtf8(folder)), reason);
}

std::string FolderFullText(const std::filesystem::path& folder, uint64_t bytes) {
  return FormatText(FormatText(text::kFolderFullFormat, PathToUtf8(folder)), std::to_string(bytes));
}

std::string NotARegularFileText(const std::filesystem::path& path) {
  return FormatText(text::kNotARegularFileFormat, PathToUtf8(path));
}

std::string TooLargeFileText(const std::filesystem::path& path, uint64_t maxBytes) {
  return FormatText(FormatText(text::kFileTooLargeFormat, PathToUtf8(path)),
                    std::to_string(maxBytes));
}

std::vector<uint8_t> ReadOpenFile(const std::filesystem::path& path, uint64_t size,
                                  uint64_t maxBytes,
                                  const std::function<size_t(uint8_t*, size_t)>& readSome) {
  // Checked before the buffer is allocated, so a huge announced size costs no memory.
  if (size > maxBytes) throw FileError(TooLargeFileText(path, maxBytes));
  // One byte more than the size announced shows whether the file has grown.
  std::vector<uint8_t> bytes(static_cast<size_t>(size) + 1);
  size_t done = 0;
  for (;;) {
    if (done == bytes.size()) {
      if (done > maxBytes) throw FileError(TooLargeFileText(path, maxBytes));
      // Grows when the file is longer than announced: size 0 starts with 1 byte, then 4098, then
      // 12292, capped at maxBytes + 1. The check above guarantees done <= maxBytes here, so the
      // buffer gains at least one byte and readSome is not asked for 0 bytes, which would look
      // like the end.
      bytes.resize(static_cast<size_t>(std::min<uint64_t>(maxBytes + 1, done * 2 + 4096)));
    }
    const size_t n = readSome(bytes.data() + done, bytes.size() - done);
    if (n == 0) break;
    done += n;
  }
  if (done > maxBytes) throw FileError(TooLargeFileText(path, maxBytes));
  bytes.resize(done);
  return bytes;
}

std::filesystem::path TemporaryPathBeside(const std::filesystem::path& target,
                                          unsigned long processId) {
  // Atomic, so threads writing beside the same target get different names: process 812 makes
  // ".a.ini.tmp-812-0", then ".a.ini.tmp-812-1".
  static std::atomic<unsigned> counter{0};
  std::filesystem::path name(".");
  name += target.filename().native();
  name += ".tmp-";
  name += std::to_string(processId);
  name += "-";
  name += std::to_string(counter++);
  // A bare file name has an empty parent path, so the current folder stands in for it.
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
  return folder / name;
}

std::string WriteFailureText(const std::filesystem::path& target, const std::string& reason) {
  return "Не могу записать файл " + PathToUtf8(target) + ": " + reason + ".";
}

}  // namespace corvane
