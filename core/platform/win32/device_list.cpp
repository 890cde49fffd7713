// The device's instances as Windows lists them: one subkey per instance under the USB
// enumerator's key for 04d8:000a, each with the name Device Manager shows ("... (COM7)") and
// where it is plugged in (LocationInformation, "Port_#0002.Hub_#0004"), and the port Windows
// gave it (PortName, "COM45", in the instance key's "Device Parameters" subkey).
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/device_list.h"
#include "platform/device_location.h"
#include "platform/win32/win32_text.h"

namespace corvane {
namespace {

constexpr wchar_t kDeviceKey[] = L"SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_04d8&Pid_000a";

// Closes a registry key on every way out, errors included.
class ScopedKey {
 public:
  ScopedKey() = default;
  ~ScopedKey() {
    if (key_) RegCloseKey(key_);
  }
  ScopedKey(const ScopedKey&) = delete;
  ScopedKey& operator=(const ScopedKey&) = delete;

  // Read-only; a missing key is never created.
  bool Open(HKEY parent, const std::wstring& path, REGSAM access) {
    return RegOpenKeyExW(parent, path.c_str(), 0, access, &key_) == ERROR_SUCCESS;
  }
  HKEY Get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

std::vector<std::wstring> SubkeyNames(HKEY key) {
  std::vector<std::wstring> names;
  DWORD longest = 0;
  if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, &longest, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
    longest = 255;  // the longest key name the registry allows
  }
  std::wstring name(static_cast<size_t>(longest) + 1, L'\0');
  for (DWORD index = 0;; ++index) {
    DWORD length = static_cast<DWORD>(name.size());
    const LSTATUS status =
        RegEnumKeyExW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_MORE_DATA) {
      // A key added since the size was asked for; make room and ask again.
      name.resize(name.size() * 2);
      --index;
      continue;
    }
    if (status != ERROR_SUCCESS) break;  // ERROR_NO_MORE_ITEMS, or the key went away
    names.emplace_back(name.data(), length);
  }
  return names;
}

// A missing value, or one that is not text, reads as empty text.
std::wstring TextValue(HKEY key, const wchar_t* valueName) {
  std::vector<BYTE> data(256);
  for (;;) {
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(data.size());
    const LSTATUS status = RegQueryValueExW(key, valueName, nullptr, &type, data.data(), &size);
    if (status == ERROR_MORE_DATA) {
      data.resize(size + sizeof(wchar_t));
      continue;
    }
    if (status != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
    // Stored text need not end in a terminating zero, and may hold several.
    std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), size / sizeof(wchar_t));
    if (const auto end = text.find(L'\0'); end != std::wstring::npos) text.resize(end);
    return text;
  }
}

class RegistryDeviceList final : public DeviceList {
 public:
  std::vector<DeviceEntry> Entries() override {
    std::vector<std::wstring> instances;
    {
      ScopedKey device;
      if (!device.Open(HKEY_LOCAL_MACHINE, kDeviceKey, KEY_READ)) return {};
      instances = SubkeyNames(device.Get());
    }
    std::vector<DeviceEntry> entries;
    entries.reserve(instances.size());
    for (const auto& instance : instances) {
      const std::wstring instanceKey = std::wstring(kDeviceKey) + L"\\" + instance;
      std::wstring friendlyName;
      std::wstring locationInformation;
      std::wstring portName;
      {
        ScopedKey key;
        if (key.Open(HKEY_LOCAL_MACHINE, instanceKey, KEY_QUERY_VALUE)) {
          friendlyName = TextValue(key.Get(), L"FriendlyName");
          locationInformation = TextValue(key.Get(), L"LocationInformation");
        }
      }
      {
        ScopedKey parameters;
        if (parameters.Open(HKEY_LOCAL_MACHINE, instanceKey + L"\\Device Parameters",
                            KEY_QUERY_VALUE)) {
          portName = TextValue(parameters.Get(), L"PortName");
        }
      }
      const std::string name = win32::Narrow(instance);
      WindowsInstancePlace place = WindowsInstancePlaceOf(name, win32::Narrow(locationInformation));
      std::string shownName = win32::Narrow(friendlyName);
      const std::optional<int> port = WindowsPortNumberOf(win32::Narrow(portName), shownName);
      // The registry keeps the keys of devices long unplugged.
      entries.push_back({name, std::move(shownName), std::move(place.location),
                         std::move(place.serial), port, false});
    }
    return entries;
  }
};

}  // namespace

std::unique_ptr<DeviceList> CreateSystemDeviceList(const PortTable&) {
  return std::make_unique<RegistryDeviceList>();
}

}  // namespace corvane
