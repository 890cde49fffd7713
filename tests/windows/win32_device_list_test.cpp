// The registry device list, against instance keys this test writes under the device key of
// USB 04d8:000a (needs write access to HKLM: under Wine always, on Windows as administrator).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/device_list.h"
#include "platform/port_table.h"

namespace corvane::testing {
namespace {

constexpr wchar_t kDeviceKey[] = L"SYSTEM\\CurrentControlSet\\Enum\\USB\\Vid_04d8&Pid_000a";

class RegistryDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDeviceKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
      RegCloseKey(key);
    } else {
      createdDeviceKey_ = true;
    }
    HKEY probe = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                        (std::wstring(kDeviceKey) + L"\\CorvaneTestProbe").c_str(), 0, nullptr, 0,
                        KEY_WRITE, nullptr, &probe, nullptr) != ERROR_SUCCESS) {
      GTEST_SKIP() << "no write access to HKEY_LOCAL_MACHINE";
    }
    RegCloseKey(probe);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, (std::wstring(kDeviceKey) + L"\\CorvaneTestProbe").c_str());
  }

  void TearDown() override {
    // A key is deleted only once it has no subkeys.
    for (const auto& name : createdSubkeys_) {
      RegDeleteKeyW(HKEY_LOCAL_MACHINE, (std::wstring(kDeviceKey) + L"\\" + name).c_str());
    }
    for (const auto& name : created_) {
      RegDeleteKeyW(HKEY_LOCAL_MACHINE, (std::wstring(kDeviceKey) + L"\\" + name).c_str());
    }
    if (createdDeviceKey_) RegDeleteKeyW(HKEY_LOCAL_MACHINE, kDeviceKey);
  }

  // Creates an instance key; `type` 0 leaves the value out.
  void AddInstance(const std::wstring& name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kDeviceKey) + L"\\" + name).c_str(),
                              0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    created_.push_back(name);
    if (type != 0) {
      EXPECT_EQ(RegSetValueExW(key, L"FriendlyName", 0, type, static_cast<const BYTE*>(data), size),
                ERROR_SUCCESS);
    }
    RegCloseKey(key);
  }
  void AddInstance(const std::wstring& name, const std::wstring& friendlyName) {
    AddInstance(name, REG_SZ, friendlyName.c_str(),
                static_cast<DWORD>((friendlyName.size() + 1) * sizeof(wchar_t)));
  }
  // Where Windows says the instance `name` (made before) is plugged in.
  void SetLocationInformation(const std::wstring& name, const std::wstring& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kDeviceKey) + L"\\" + name).c_str(),
                            0, KEY_WRITE, &key),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, L"LocationInformation", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }

  // The port Windows gave the instance `name` (made before), in its "Device Parameters" key.
  void SetPortName(const std::wstring& name, const std::wstring& portName) {
    const std::wstring subkey = name + L"\\Device Parameters";
    HKEY key = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(kDeviceKey) + L"\\" + subkey).c_str(), 0,
                        nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
        ERROR_SUCCESS);
    createdSubkeys_.push_back(subkey);
    EXPECT_EQ(
        RegSetValueExW(key, L"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(portName.c_str()),
                       static_cast<DWORD>((portName.size() + 1) * sizeof(wchar_t))),
        ERROR_SUCCESS);
    RegCloseKey(key);
  }

  // The entries of the instances this test made, in the order the list gives them.
  static std::vector<DeviceEntry> OurEntries() {
    PortTable table;
    std::vector<DeviceEntry> ours;
    for (auto& entry : CreateSystemDeviceList(table)->Entries()) {
      if (entry.instance.rfind("CorvaneTest", 0) == 0) ours.push_back(entry);
    }
    return ours;
  }

  static std::string Find(const std::vector<DeviceEntry>& entries, const std::string& instance) {
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const DeviceEntry& e) { return e.instance == instance; });
    return it == entries.end() ? "<missing>" : it->friendlyName;
  }

 private:
  bool createdDeviceKey_ = false;
  std::vector<std::wstring> created_;
  std::vector<std::wstring> createdSubkeys_;
};

TEST_F(RegistryDevices, EveryInstanceIsListedWithItsFriendlyNameAsText) {
  // "Caldervonite Устройство (COM7)": the Cyrillic part must survive the trip to UTF-8.
  AddInstance(L"CorvaneTest1",
              L"Caldervonite \u0423\u0441\u0442\u0440\u043e\u0439\u0441\u0442\u0432\u043e (COM7)");
  AddInstance(L"CorvaneTest2", 0, nullptr, 0);  // no FriendlyName
  const DWORD number = 7;
  AddInstance(L"CorvaneTest3", REG_DWORD, &number, sizeof(number));  // not text
  // Stored without its terminating zero.
  const std::wstring bare = L"Caldervonite (COM12)";
  AddInstance(L"CorvaneTest4", REG_SZ, bare.data(),
              static_cast<DWORD>(bare.size() * sizeof(wchar_t)));
  const std::wstring longName(300, L'x');
  AddInstance(L"CorvaneTest5", longName);

  const auto entries = OurEntries();
  EXPECT_EQ(entries.size(), 5u);
  EXPECT_EQ(Find(entries, "CorvaneTest1"), "Caldervonite Устройство (COM7)");
  EXPECT_EQ(Find(entries, "CorvaneTest2"), "");
  EXPECT_EQ(Find(entries, "CorvaneTest3"), "");
  EXPECT_EQ(Find(entries, "CorvaneTest4"), "Caldervonite (COM12)");
  EXPECT_EQ(Find(entries, "CorvaneTest5"), std::string(300, 'x'));
}

// The place shown is LocationInformation, else the key's name; a key name without '&' is the
// device's serial number.
TEST_F(RegistryDevices, EachInstanceSaysWhereItIsPluggedIn) {
  AddInstance(L"CorvaneTestCV0042", L"Caldervonite (COM3)");
  SetLocationInformation(L"CorvaneTestCV0042", L"Port_#0002.Hub_#0004");
  AddInstance(L"CorvaneTest&1a2b3c4d&0&2", L"Caldervonite (COM5)");

  const auto entries = OurEntries();
  ASSERT_EQ(entries.size(), 2u);
  for (const DeviceEntry& entry : entries) {
    SCOPED_TRACE(entry.instance);
    if (entry.instance == "CorvaneTestCV0042") {
      EXPECT_EQ(entry.location, "Port_#0002.Hub_#0004");
      EXPECT_EQ(entry.serial, "CorvaneTestCV0042");
    } else {
      EXPECT_EQ(entry.instance, "CorvaneTest&1a2b3c4d&0&2");
      EXPECT_EQ(entry.location, "CorvaneTest&1a2b3c4d&0&2");
      EXPECT_EQ(entry.serial, "");
    }
  }
}

TEST_F(RegistryDevices, InstancesComeInTheRegistrysOwnOrder) {
  AddInstance(L"CorvaneTestB", L"Caldervonite (COM4)");
  AddInstance(L"CorvaneTestA", L"Caldervonite (COM5)");
  std::vector<std::string> expected;
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDeviceKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  wchar_t name[256];
  for (DWORD i = 0;; ++i) {
    DWORD length = 256;
    if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    std::wstring wide(name, length);
    if (wide.rfind(L"CorvaneTest", 0) == 0) expected.emplace_back(wide.begin(), wide.end());
  }
  RegCloseKey(key);
  std::vector<std::string> listed;
  for (const auto& entry : OurEntries()) listed.push_back(entry.instance);
  EXPECT_EQ(listed, expected);
}

// Each entry carries the port Windows gave it: PortName, else the "(COMn)" that ends its name,
// every digit counted; never a port read out of the rest of the name, and every COM number
// Windows can give.
TEST_F(RegistryDevices, EachInstanceCarriesItsPort) {
  AddInstance(L"CorvaneTestA", L"Caldervonite Bootloader (COM45)");
  SetPortName(L"CorvaneTestA", L"COM45");
  AddInstance(L"CorvaneTestB", L"Caldervonite Bootloader (COM200)");
  AddInstance(L"CorvaneTestC", L"Caldervonite Bootloader (COM123)");
  AddInstance(L"CorvaneTestD", L"Caldervonite (COM3) (COM7)");
  SetPortName(L"CorvaneTestD", L"COM7");
  AddInstance(L"CorvaneTestE", L"Caldervonite COMBO");

  std::vector<std::pair<std::string, std::optional<int>>> ports;
  for (const DeviceEntry& entry : OurEntries()) {
    ports.emplace_back(entry.instance, entry.port);
    EXPECT_FALSE(entry.listedOnlyWhilePresent) << entry.instance;  // the registry keeps keys
  }
  std::sort(ports.begin(), ports.end());
  EXPECT_EQ(ports, (std::vector<std::pair<std::string, std::optional<int>>>{
                       {"CorvaneTestA", 45},
                       {"CorvaneTestB", 200},
                       {"CorvaneTestC", 123},
                       {"CorvaneTestD", 7},
                       {"CorvaneTestE", std::nullopt}}));
}

}  // namespace
}  // namespace corvane::testing
