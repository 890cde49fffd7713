// Device names from outside: a friendly name from the registry or made from sysfs, and the
// sysfs attributes it is made of. The port number taken from a name is the one or two digits
// right after its first "COM" and only in a name that names the device; every other name is
// skipped or refused with the product's error. A tty is listed only when its USB ids are the
// device's, under a name that ends with the port it is on.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "boot/device_connection.h"
#include "fuzz_check.h"
#include "platform/port_table.h"
#include "platform/posix/sysfs_device_name.h"

using namespace corvane;

namespace {

void CheckFriendlyName(std::string_view name) {
  try {
    const std::optional<int32_t> number = PortFromFriendlyName(name);
    if (!number) return;
    FUZZ_CHECK(name.find("Caldervonite") != std::string_view::npos);
    const size_t com = name.find("COM");
    FUZZ_CHECK(com != std::string_view::npos);
    // Every digit after "COM" counts: a port in range is exactly its number, and anything
    // longer or larger stays outside the range (never wraps or cuts to a port that exists).
    size_t end = com + 3;
    uint64_t value = 0;
    for (; end < name.size() && name[end] >= '0' && name[end] <= '9'; ++end) {
      value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(name[end] - '0'), 1000);
    }
    FUZZ_CHECK(end > com + 3);
    if (value <= 32) {
      FUZZ_CHECK(*number == static_cast<int32_t>(value));
    } else {
      FUZZ_CHECK(*number > 32);
    }
  } catch (const Error&) {
    // A device name whose "COM" is followed by no digit: refused with the product's text.
    const size_t com = name.find("COM");
    FUZZ_CHECK(com != std::string_view::npos);
    FUZZ_CHECK(com + 3 >= name.size() || name[com + 3] < '0' || name[com + 3] > '9');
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
