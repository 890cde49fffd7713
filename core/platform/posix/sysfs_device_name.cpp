/*
 * Turns the raw bytes of a USB device's attribute files into a yes or no on the device and a name
 * to show, without opening a file itself. DeviceProductOf compares both ids before it looks at the
 * product, so another USB device ends as nullopt. The ids and the product pass through
 * SysfsAttributeText first, and DeviceFriendlyName then joins a product with its port number.
 */
#include "platform/posix/sysfs_device_name.h"

#include <algorithm>
#include <cctype>

namespace corvane {
namespace {

constexpr std::string_view kVendorId = "04d8";
constexpr std::string_view kProductId = "000a";

// `id` must be in lower case, as only the file's side is lowered: "04D8\n" is trimmed to "04D8"
// and matches "04d8". An attribute that could not be read matches nothing.
bool SameId(const std::optional<std::string_view>& bytes, std::string_view id) {
  if (!bytes) return false;
  const std::string value = SysfsAttributeText(*bytes);
  return value.size() == id.size() &&
         std::equal(value.begin(), value.end(), id.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

}  // namespace

std::string SysfsAttributeText(std::string_view bytes) {
  // Without a line end find() gives npos, and substr() then takes all the bytes.
  std::string_view line = bytes.substr(0, bytes.find('\n'));
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) {
    line.remove_suffix(1);
  }
  return std::string(line);
}

std::optional<std::string> DeviceProductOf(const UsbDeviceAttributes& attributes) {
  if (!SameId(attributes.idVendor, kVendorId) || !SameId(attributes.idProduct, kProductId)) {
    return std::nullopt;
  }
  return attributes.product ? SysfsAttributeText(*attributes.product) : std::string();
}

std::string DeviceFriendlyName(const std::string& product, std::optional<int> portNumber) {
  if (!portNumber) return product;
  return product + (product.empty() ? "(COM" : " (COM") + std::to_string(*portNumber) + ")";
}

}  // namespace corvane
