#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/scope_exit.h"
#include "platform/files.h"
#include "platform/files_common.h"
#include "platform/win32/win32_text.h"

namespace corvane {
namespace {

std::string WriteFailure(const std::filesystem::path& path, DWORD error) {
  return WriteFailureText(path, win32::SystemMessage(error));
}

// ERROR_DISK_QUOTA_EXCEEDED, which not every mingw-w64 header names.
constexpr DWORD kDiskQuotaExceeded = 1295;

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
  // The prefixed form takes no relative parts, "." or "..", or forward slashes.
  if (name.starts_with(L"\\\\")) {
    // A network path is absolute already; absolute() and lexically_normal() of some libraries
    // lose its leading separators, so only the part after them is cleaned.
    const std::filesystem::path rest =
        std::filesystem::path(name.substr(2)).lexically_normal().make_preferred();
    return L"\\\\?\\UNC\\" + rest.native();
  }
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(path, ec);
  if (ec) return path;
  full = full.lexically_normal().make_preferred();
  const std::wstring& text = full.native();
  if (text.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + text.substr(2);
  return L"\\\\?\\" + text;
}

std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path, uint64_t maxBytes) {
  HANDLE file =
      CreateFileW(SystemFileName(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    throw FileError(ReadFailureText(path, win32::SystemMessage(GetLastError())));
  }
  const ScopeExit closeFile([file] { CloseHandle(file); });
  // A console, a COM port or a pipe is no file to read a firmware or settings from.
  if (GetFileType(file) != FILE_TYPE_DISK) throw FileError(NotARegularFileText(path));
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) {
    throw FileError(ReadFailureText(path, win32::SystemMessage(GetLastError())));
  }
  return ReadOpenFile(
      path, static_cast<uint64_t>(size.QuadPart), maxBytes,
      [&](uint8_t* buffer, size_t size) -> size_t {
        // ReadFile takes 32-bit counts.
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(file, buffer, chunk, &got, nullptr)) {
          throw FileError(ReadFailureText(path, win32::SystemMessage(GetLastError())));
        }
        return got;
      });
}

namespace {

FolderProblem ProblemOf(DWORD error) {
  switch (error) {
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return FolderProblem::DoesNotExist;
    case ERROR_DIRECTORY:
      return FolderProblem::NotAFolder;
    case ERROR_ACCESS_DENIED:
      return FolderProblem::NotWritable;
    case ERROR_WRITE_PROTECT:
      return FolderProblem::ReadOnly;
    default:
      return FolderProblem::Other;
  }
}

[[noreturn]] void ThrowNotWritable(const std::filesystem::path& folder, DWORD error) {
  const std::string reason = win32::SystemMessage(error);
  throw FolderError(FolderNotWritableText(folder, reason), ProblemOf(error), reason);
}

}  // namespace

void CheckFolderWritable(const std::filesystem::path& folder, uint64_t reserveBytes) {
  const std::filesystem::path probe =
      TemporaryPathBeside(folder / L"write-check", GetCurrentProcessId());
  HANDLE file = CreateFileW(SystemFileName(probe).c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                            CREATE_NEW, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) ThrowNotWritable(folder, GetLastError());
  const ScopeExit closeFile([file] { CloseHandle(file); });
  // The bytes are written and flushed: only clusters really taken show a full disk or an
  // exhausted quota, and a file that is merely made or extended needs none.
  const std::vector<uint8_t> zeros(static_cast<size_t>(reserveBytes));
  if (!WriteAll(file, zeros) || !FlushFileBuffers(file)) {
    const DWORD error = GetLastError();
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL ||
        error == kDiskQuotaExceeded) {
      throw FolderError(FolderFullText(folder, reserveBytes), FolderProblem::NoSpace, {});
    }
    ThrowNotWritable(folder, error);
  }
}

struct AppendFileOpener {
  static AppendFile Make(HANDLE file) { return AppendFile(reinterpret_cast<intptr_t>(file)); }
};

namespace {

HANDLE HandleOf(intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// Names that open a device rather than a file in any folder: CON, NUL, COM1 (with or without
// an extension), and everything under \\.\ (COM10, pipes).
bool IsDeviceName(const std::filesystem::path& path) {
  const std::wstring& name = path.native();
  if (name.starts_with(L"\\\\.\\") || name.starts_with(L"//./")) return true;
  std::wstring stem = path.filename().native();
  stem = stem.substr(0, stem.find(L'.'));
  while (!stem.empty() && (stem.back() == L' ')) stem.pop_back();
  for (wchar_t& c : stem) c = static_cast<wchar_t>(towupper(c));
  for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
    if (stem == device) return true;
  }
  return stem.size() == 4 && (stem.starts_with(L"COM") || stem.starts_with(L"LPT")) &&
         stem[3] >= L'1' && stem[3] <= L'9';
}

}  // namespace

AppendFile::AppendFile(AppendFile&& other) noexcept : handle_(other.handle_) {
  other.handle_ = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    if (HandleOf(handle_) != INVALID_HANDLE_VALUE) CloseHandle(HandleOf(handle_));
    handle_ = other.handle_;
    other.handle_ = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
  }
  return *this;
}

AppendFile::~AppendFile() {
  if (HandleOf(handle_) != INVALID_HANDLE_VALUE) CloseHandle(HandleOf(handle_));
}

bool AppendFile::Append(std::span<const uint8_t> bytes, std::string& reason) {
  if (WriteAll(HandleOf(handle_), bytes)) return true;
  reason = win32::SystemMessage(GetLastError());
  return false;
}

bool AppendFile::Append(std::span<const uint8_t> bytes) noexcept {
  return WriteAll(HandleOf(handle_), bytes);
}

std::optional<AppendFile> OpenAppendFile(const std::filesystem::path& path,
                                         AppendRefusal& refusal) {
  // Opening a device name would open the device itself (a COM port among them): refused by
  // the name, before anything is opened.
  const std::filesystem::path name = SystemFileName(path);
  const DWORD attributes = GetFileAttributesW(name.c_str());
  if (IsDeviceName(path) ||
      (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))) {
    refusal = {true, {}};
    return std::nullopt;
  }
  HANDLE file = CreateFileW(name.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    refusal = {false, win32::SystemMessage(GetLastError())};
    return std::nullopt;
  }
  // What was opened is looked at, not only its name: a console or a pipe is no file.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    refusal = {true, {}};
    return std::nullopt;
  }
  return AppendFileOpener::Make(file);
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

void RemovePendingTemporaryFile() {
  // Windows has no signals that run a handler inside a write; nothing is left to remove.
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
