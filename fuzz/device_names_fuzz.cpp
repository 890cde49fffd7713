// Device names from outside: a friendly name from the registry or made from sysfs, and the
// sysfs attributes it is made of. A port number is taken from a name only where Windows puts
// it, the "(COMn)" that ends it. A tty is listed only when its USB ids are the device's, under a
// name that ends with the port it is on.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/device_location.h"
#include "platform/port_table.h"
#include "platform/posix/sysfs_device_name.h"

using namespace corvane;

namespace {

// A port number is read only from the name's end, "(COMn)", with every digit counted: never
// from the device's own product string before it, and never cut or wrapped into another port.
void CheckFriendlyName(std::string_view name) {
  const std::optional<int> number = WindowsPortNumberOf("", name);
  if (!number) return;
  FUZZ_CHECK(*number >= 1 && *number <= PortTable::kHighestPort);
  std::string_view end = name;
  while (!end.empty() && (end.back() == ' ' || end.back() == '\t')) end.remove_suffix(1);
  const std::string suffix = "(COM" + std::to_string(*number) + ")";
  // Either case of "com" counts; the digits must be exactly the number's.
  FUZZ_CHECK(end.size() >= suffix.size());
  const std::string_view tail = end.substr(end.size() - suffix.size());
  for (size_t i = 0; i < suffix.size(); ++i) {
    FUZZ_CHECK(std::toupper(static_cast<unsigned char>(tail[i])) == suffix[i]);
  }
}

bool IsId(std::string_view attribute, std::string_view id) {
  // What sysfs gives: the id, in either case, and the line end; only the first line counts.
  attribute = attribute.substr(0, attribute.find('\n'));
  while (!attribute.empty() && std::isspace(static_cast<unsigned char>(attribute.back())))
    attribute.remove_suffix(1);
  if (attribute.size() != id.size()) return false;
  for (size_t i = 0; i < id.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(attribute[i])) != id[i]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  CheckFriendlyName(input);

  // The input as the attributes of the tty's USB device, separated by 0x1F: idVendor,
  // idProduct and, when a second separator follows, product. Handed over as the bytes the
  // device list reads from them, so that no file is written for each input.
  const size_t first = input.find('\x1f');
  if (first == std::string_view::npos) return 0;
  const size_t second = input.find('\x1f', first + 1);
  const std::string_view vendor = input.substr(0, first);
  const std::string_view product = input.substr(first + 1, second - first - 1);
  std::optional<std::string_view> productName;
  if (second != std::string_view::npos) productName = input.substr(second + 1);

  const std::optional<std::string> deviceProduct = DeviceProductOf({vendor, product, productName});
  const bool isDevice = IsId(vendor, "04d8") && IsId(product, "000a");
  FUZZ_CHECK(deviceProduct.has_value() == isDevice);
  if (!deviceProduct) return 0;
  // ttyACM0 is the port COM1 unless the ini file maps it elsewhere.
  static const PortTable table;
  const std::string friendlyName =
      DeviceFriendlyName(*deviceProduct, table.NumberOf("/dev/ttyACM0"));
  FUZZ_CHECK(friendlyName.find('\n') == std::string::npos);
  FUZZ_CHECK(friendlyName.ends_with("(COM1)"));
  CheckFriendlyName(friendlyName);
  return 0;
}
