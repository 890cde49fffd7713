// Port presence on Windows: the serial port is listed under HARDWARE\DEVICEMAP\SERIALCOMM,
// where the system enters a COM port the moment its driver starts, and its DOS device name
// resolves. Neither needs the port to be opened, so a port held by another program still
// counts as there.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/port_watch.h"
#include "platform/win32/win32_text.h"

namespace corvane {
namespace {

constexpr wchar_t kSerialMap[] = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

// "COM7" from "\\?\COM7" or "\\.\COM7"; the text itself otherwise.
std::wstring PortName(const std::string& path) {
  std::wstring name = win32::Widen(path);
  const size_t slash = name.find_last_of(L'\\');
  return slash == std::wstring::npos ? name : name.substr(slash + 1);
}

bool ListedInSerialMap(const std::wstring& port) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialMap, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  bool listed = false;
  for (DWORD index = 0; !listed; ++index) {
    wchar_t name[256];
    DWORD nameLength = 256;
    wchar_t data[64];
    DWORD dataBytes = sizeof data - sizeof(wchar_t);
    DWORD type = 0;
    const LSTATUS status = RegEnumValueW(key, index, name, &nameLength, nullptr, &type,
                                         reinterpret_cast<BYTE*>(data), &dataBytes);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS || type != REG_SZ) continue;
    data[dataBytes / sizeof(wchar_t)] = L'\0';
    listed = _wcsicmp(data, port.c_str()) == 0;
  }
  RegCloseKey(key);
  return listed;
}

bool DosDeviceExists(const std::wstring& port) {
  std::vector<wchar_t> target(1024);
  return QueryDosDeviceW(port.c_str(), target.data(), static_cast<DWORD>(target.size())) != 0;
}

class Win32PortWatch final : public PortWatch {
 public:
  explicit Win32PortWatch(const std::string& path) : port_(PortName(path)) {}

  bool Present() override { return ListedInSerialMap(port_) && DosDeviceExists(port_); }
  // The serial map has no cheap change notice that also covers the DOS name; the caller asks
  // again after a short pause.
  void WaitForChange(uint32_t ms) override { Sleep(ms); }

 private:
  std::wstring port_;
};

}  // namespace

std::unique_ptr<PortWatch> CreatePortWatch(const std::string& path) {
  return std::make_unique<Win32PortWatch>(path);
}

}  // namespace corvane
