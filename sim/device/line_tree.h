#pragma once

#include <filesystem>
#include <string>

namespace corvane::sim {

// The sysfs and /dev entries of a line of devices behind one USB hub, under a folder of their
// own and laid out as Linux lays them out, so that the product's device list reads the folder
// (CORVANE_SYSFS_ROOT, CORVANE_DEV_ROOT) as it reads /sys and /dev:
//   class/tty/ttyACMn -> ../../devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1.K/1-1.K:1.0/tty/ttyACMn
//   devices/.../1-1.K/{idVendor,idProduct,product,serial}, and tty/ttyACMn/device -> ../..
//   dev/ttyACMn -> the device's pseudo-terminal
// K is the hub port, so the device at port K is at location "1-1.K" whatever its tty's name.
// Not thread-safe: the line serialises its calls.
class LineTree {
 public:
  // Takes `root` for the tree, creating it when missing. A folder that holds anything but a
  // tree left by an emulator that is gone is refused (std::runtime_error naming it), so that
  // nothing of a user's is ever deleted; a left tree is replaced.
  explicit LineTree(std::filesystem::path root);
  ~LineTree();
  LineTree(const LineTree&) = delete;
  LineTree& operator=(const LineTree&) = delete;

  // "1-1.3" for hub port 3.
  static std::string Location(unsigned port);
  // "ttyACM2" for number 2.
  static std::string TtyName(unsigned number);

  const std::filesystem::path& Root() const { return root_; }
  std::filesystem::path DevRoot() const { return root_ / "dev"; }

  // The USB device at hub port `port`, with its ids, product string and serial number. It
  // stays while the emulator runs; only its tty comes and goes.
  void AddUsbDevice(unsigned port, const std::string& serial);
  // Puts ttyACM`number` of the device at `port` on the line, leading to `pty`. The class
  // entry, which makes the tty visible, comes last so that a reader never finds half a tty.
  // Throws std::runtime_error when an entry cannot be made.
  void ShowTty(unsigned port, unsigned number, const std::string& pty);
  // Takes the tty away again, the class entry first; what is already gone is no fault.
  void HideTty(unsigned port, unsigned number);
  // Removes everything the tree made (and the root itself when this made it).
  void Remove();

 private:
  std::filesystem::path UsbDeviceDir(unsigned port) const;
  std::filesystem::path TtyDir(unsigned port, unsigned number) const;

  std::filesystem::path root_;
  bool madeRoot_ = false;
  bool removed_ = false;
};

}  // namespace corvane::sim
