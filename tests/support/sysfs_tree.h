#pragma once

// A fake sysfs tree laid out as the kernel lays it out, for the Linux device search.
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace corvane::testing {

class SysfsTree {
 public:
  // A USB device directory under devices/ with its id files (and product string and serial
  // number, if given). `name` is its place on the bus, "1-1.4"; a hub's ports nest below it
  // as in the kernel's tree ("1-1/1-1.4").
  std::filesystem::path UsbDevice(const std::string& name, const std::string& vendor,
                                  const std::string& product, const std::string& productString = "",
                                  const std::string& serial = "") {
    const std::filesystem::path dir = root() / "devices" / "pci0000:00" / "usb1" / name;
    std::filesystem::create_directories(dir);
    Write(dir / "idVendor", vendor + "\n");
    Write(dir / "idProduct", product + "\n");
    if (!productString.empty()) Write(dir / "product", productString + "\n");
    if (!serial.empty()) Write(dir / "serial", serial + "\n");
    return dir;
  }
  // A tty whose "device" link points at `device` (relative, as sysfs has it), with its device
  // numbers ("166:0") in "dev" when given.
  void Tty(const std::string& name, const std::filesystem::path& device,
           const std::string& numbers = "") {
    namespace fs = std::filesystem;
    const fs::path ttyDir = device / "tty" / name;
    fs::create_directories(ttyDir);
    fs::create_directory_symlink(fs::relative(device, ttyDir), ttyDir / "device");
    if (!numbers.empty()) Write(ttyDir / "dev", numbers + "\n");
    fs::create_directories(root() / "class" / "tty");
    fs::create_directory_symlink(fs::relative(ttyDir, root() / "class" / "tty"),
                                 root() / "class" / "tty" / name);
  }
  // A tty with no device behind it (a virtual console).
  void VirtualTty(const std::string& name) {
    std::filesystem::create_directories(root() / "class" / "tty" / name);
  }
  const std::filesystem::path& root() const { return dir_.path(); }

  static void Write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }

 private:
  TempDir dir_;
};

}  // namespace corvane::testing
