#include <windows.h>

#include <string>

#include "base/errors.h"
#include "platform/files.h"
#include "platform/files_common.h"
#include "platform/win32/win32_text.h"

namespace corvane {
namespace {

std::string WriteFailure(const std::filesystem::path& path, DWORD error) {
  return WriteFailureText(path, win32::SystemMessage(error));
}

// Below this length every file call takes a path as it is (a folder name must leave room for
// an 8.3 file name within the old 260-character limit).
constexpr size_t kShortPathLimit = MAX_PATH - 12;

bool WriteAll(HANDLE file, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // WriteFile takes 32-bit counts; larger buffers go in slices.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) return false;
    if (written == 0) {
      SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    done += written;
  }
  return true;
}

}  // namespace

std::filesystem::path SystemFileName(const std::filesystem::path& path) {
  const std::wstring& name = path.native();
  if (name.size() < kShortPathLimit || name.starts_with(L"\\\\?\\")) return path;
  std::error_code ec;
  // The prefixed form takes no relative parts, "." or "..", or forward slashes.
  std::filesystem::path full = std::filesystem::absolute(path, ec);
  if (ec) return path;
  full = full.lexically_normal().make_preferred();
  const std::wstring& text = full.native();
  if (text.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + text.substr(2);
  return L"\\\\?\\" + text;
}

bool WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                         ExistingFile existing) {
  const std::filesystem::path temp =
      SystemFileName(TemporaryPathBeside(path, GetCurrentProcessId()));
  const std::filesystem::path target = SystemFileName(path);

  HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw FileError(WriteFailure(path, GetLastError()));

  auto fail = [&](DWORD error) {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    DeleteFileW(temp.c_str());
    throw FileError(WriteFailure(path, error));
  };
  if (!WriteAll(file, bytes)) fail(GetLastError());
  if (!FlushFileBuffers(file)) fail(GetLastError());
  const BOOL closed = CloseHandle(file);
  file = INVALID_HANDLE_VALUE;
  if (!closed) fail(GetLastError());

  if (existing == ExistingFile::Keep) {
    // Without REPLACE_EXISTING the move refuses an existing target, so two writers can never
    // replace each other's file.
    if (!MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) {
      const DWORD error = GetLastError();
      DeleteFileW(temp.c_str());
      if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
      throw FileError(WriteFailure(path, error));
    }
    return true;
  }
  if (!MoveFileExW(temp.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    fail(GetLastError());
  }
  return true;
}

std::filesystem::path ExecutablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    // A path that filled the buffer may have been cut short; try again with more room.
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace corvane
