#include "platform/single_instance.h"

#include <windows.h>

#include <string>

#include "platform/win32/win32_text.h"

namespace corvane {
namespace {

class MutexClaim final : public SingleInstanceClaim {
 public:
  explicit MutexClaim(HANDLE mutex) : mutex_(mutex) {}
  // The system frees the name with the last handle, also when the process dies.
  ~MutexClaim() override { CloseHandle(mutex_); }

 private:
  HANDLE mutex_;
};

}  // namespace

std::unique_ptr<SingleInstanceClaim> ClaimSingleInstance(const std::string& programName) {
  std::wstring name = win32::Widen(programName);
  // File names are case-insensitive here, so "CORVANE.EXE" is the same program as
  // "corvane.exe"; a backslash would name a kernel namespace.
  if (!name.empty()) CharUpperBuffW(name.data(), static_cast<DWORD>(name.size()));
  for (auto& c : name) {
    if (c == L'\\') c = L'_';
  }
  const std::wstring mutexName = L"Corvane.SingleInstance." + name;
  HANDLE mutex = CreateMutexW(nullptr, FALSE, mutexName.c_str());
  if (mutex == nullptr) return nullptr;
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return nullptr;
  }
  return std::make_unique<MutexClaim>(mutex);
}

}  // namespace corvane
