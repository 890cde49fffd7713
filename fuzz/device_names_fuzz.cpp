// Device names from outside: a friendly name from the registry or made from sysfs, and the
// sysfs attributes it is made of. The port number taken from a name is the one or two digits
// right after its first "COM" and only in a name that names the device; every other name is
// skipped or refused with the product's error. A tty is listed only when its USB ids are the
// device's, under a name that ends with the port it is on.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "boot/device_connection.h"
#include "fuzz_check.h"
#include "platform/device_list.h"
#include "platform/port_table.h"
#include "platform/posix/sysfs_device_list.h"

using namespace corvane;
namespace fs = std::filesystem;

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

fs::path Root() {
  fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  const fs::path root = base / ("corvane-sysfs-fuzz-" + std::to_string(::getpid()));
  const fs::path usb = root / "devices" / "usb1" / "1-1";
  fs::create_directories(usb / "1-1:1.0" / "tty" / "ttyACM0");
  fs::create_directories(root / "class" / "tty" / "ttyACM0");
  std::error_code ec;
  fs::create_directory_symlink(usb / "1-1:1.0", root / "class" / "tty" / "ttyACM0" / "device", ec);
  return root;
}

void Write(const fs::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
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

  // The input as the three attributes of the tty's USB device, separated by 0x1F.
  const size_t first = input.find('\x1f');
  const size_t second = first == std::string_view::npos ? first : input.find('\x1f', first + 1);
  if (second == std::string_view::npos) return 0;
  const std::string_view vendor = input.substr(0, first);
  const std::string_view product = input.substr(first + 1, second - first - 1);
  const std::string_view productName = input.substr(second + 1);

  static const fs::path root = Root();
  const fs::path usb = root / "devices" / "usb1" / "1-1";
  Write(usb / "idVendor", vendor);
  Write(usb / "idProduct", product);
  Write(usb / "product", productName);

  const PortTable table;
  const auto entries = CreateSysfsDeviceList(table, root)->Entries();
  const bool isDevice = IsId(vendor, "04d8") && IsId(product, "000a");
  FUZZ_CHECK(entries.size() == (isDevice ? 1u : 0u));
  for (const DeviceEntry& entry : entries) {
    FUZZ_CHECK(entry.instance == "ttyACM0");
    FUZZ_CHECK(entry.friendlyName.find('\n') == std::string::npos);
    FUZZ_CHECK(entry.friendlyName.ends_with("(COM1)"));
    CheckFriendlyName(entry.friendlyName);
  }
  return 0;
}
