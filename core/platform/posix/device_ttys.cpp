// Each tty's "device" link points at its USB interface (or, for USB serial adapters, at a port
// below the interface); the USB device with idVendor and idProduct is an ancestor.
#include "platform/posix/device_ttys.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <system_error>
#include <utility>

#include "platform/device_location.h"
#include "platform/posix/sysfs_device_name.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// The nearest directory at or above `start` (and below `root`) that describes a USB device.
std::optional<fs::path> UsbDeviceOf(const fs::path& start, const fs::path& root) {
  for (fs::path dir = start; !dir.empty() && dir != root && dir != dir.root_path();
       dir = dir.parent_path()) {
    std::error_code ec;
    if (fs::exists(dir / "idVendor", ec)) return dir;
  }
  return std::nullopt;
}

// "ttyACM10" after "ttyACM9": names compare by their text, then by their trailing number.
bool NaturalLess(const std::string& a, const std::string& b) {
  auto split = [](const std::string& s) {
    size_t digits = s.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(s[digits - 1]))) --digits;
    return std::pair(s.substr(0, digits), s.size() - digits);
  };
  auto [stemA, lengthA] = split(a);
  auto [stemB, lengthB] = split(b);
  if (stemA != stemB) return stemA < stemB;
  if (lengthA != lengthB) return lengthA < lengthB;
  return a < b;
}

// A file's first line as it is; nullopt when it cannot be read.
std::optional<std::string> ReadFirstLine(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

std::optional<std::string> ReadSysfsAttribute(const fs::path& file) {
  const std::optional<std::string> line = ReadFirstLine(file);
  if (!line) return std::nullopt;
  return SysfsAttributeText(*line);
}

std::vector<DeviceTty> FindDeviceTtys(const fs::path& sysfsRoot) {
  std::vector<std::string> ttys;
  std::error_code ec;
  for (fs::directory_iterator it(sysfsRoot / "class" / "tty", ec), end; !ec && it != end;
       it.increment(ec)) {
    ttys.push_back(it->path().filename().string());
  }
  std::sort(ttys.begin(), ttys.end(), NaturalLess);

  std::error_code rootError;
  const fs::path root = fs::weakly_canonical(sysfsRoot, rootError);
  std::vector<DeviceTty> found;
  for (const std::string& tty : ttys) {
    std::error_code linkError;
    const fs::path device = fs::canonical(sysfsRoot / "class" / "tty" / tty / "device", linkError);
    if (linkError) continue;  // a virtual terminal: no device behind it
    const std::optional<fs::path> usb = UsbDeviceOf(device, root);
    if (!usb) continue;
    const std::optional<std::string> vendorId = ReadFirstLine(*usb / "idVendor");
    const std::optional<std::string> productId = ReadFirstLine(*usb / "idProduct");
    const std::optional<std::string> product = ReadFirstLine(*usb / "product");
    std::optional<std::string> deviceProduct = DeviceProductOf({vendorId, productId, product});
    if (!deviceProduct) continue;
    // The USB device directory is named after its place on the bus: the device's location.
    const std::string location = UsbLocationFromSysfsName(usb->filename().string());
    std::string serial = ReadSysfsAttribute(*usb / "serial").value_or("");
    found.push_back({tty, std::move(*deviceProduct), location, std::move(serial)});
  }
  return found;
}

}  // namespace corvane
