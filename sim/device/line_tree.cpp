// Links and folders are made and removed with error codes: the emulator must go on serving the
// other devices of the line when one entry cannot be made, and say which.
#include "device/line_tree.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "platform/files.h"

namespace corvane::sim {
namespace {

namespace fs = std::filesystem;

// Says that the folder holds a tree an emulator made, and which process made it.
constexpr std::string_view kMarker = ".corvane-sim-line";
constexpr std::array<std::string_view, 3> kTreeEntries = {"class", "devices", "dev"};

// The hub every device of the line is plugged into, on the first port of the first bus.
const fs::path kHub = fs::path("devices") / "pci0000:00" / "0000:00:14.0" / "usb1" / "1-1";

std::string Describe(const fs::path& path, const std::error_code& ec) {
  return PathToUtf8(path) + ": " + ec.message();
}

void WriteAttribute(const fs::path& file, const std::string& text) {
  const std::string line = text + "\n";
  WriteFileAtomically(file, std::span(reinterpret_cast<const uint8_t*>(line.data()), line.size()));
}

// The process that made the tree in `root`, from its marker; nullopt without a marker.
std::optional<pid_t> MarkerOwner(const fs::path& root) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(root / kMarker, ec))) return std::nullopt;
  pid_t pid = 0;
  try {
    const auto bytes = ReadWholeFile(root / kMarker, 64);
    const std::string text(bytes.begin(), bytes.end());
    const auto space = text.rfind(' ');
    if (space != std::string::npos) pid = static_cast<pid_t>(std::stol(text.substr(space + 1)));
  } catch (const std::exception&) {
    pid = 0;  // unreadable: taken for a tree whose emulator is gone
  }
  return pid;
}

bool Alive(pid_t pid) {
  return pid > 0 && pid != getpid() && (kill(pid, 0) == 0 || errno == EPERM);
}

// Whether every entry of `root` is one the tree makes.
bool HoldsOnlyATree(const fs::path& root) {
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    bool ours = name == kMarker;
    for (std::string_view entry : kTreeEntries) ours = ours || name == entry;
    if (!ours) return false;
  }
  return !ec;
}

void MakeSymlink(const fs::path& target, const fs::path& link) {
  std::error_code ec;
  fs::create_symlink(target, link, ec);
  if (ec) throw std::runtime_error(Describe(link, ec));
}

void MakeFolders(const fs::path& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) throw std::runtime_error(Describe(dir, ec));
}

}  // namespace

LineTree::LineTree(fs::path root) {
  std::error_code ec;
  root_ = fs::absolute(root, ec);
  if (ec) throw std::runtime_error(Describe(root, ec));
  const auto status = fs::status(root_, ec);
  if (!fs::exists(status)) {
    MakeFolders(root_);
    madeRoot_ = true;
  } else if (!fs::is_directory(status)) {
    throw std::runtime_error(PathToUtf8(root_) + ": not a folder");
  } else if (!fs::is_empty(root_, ec)) {
    const auto owner = MarkerOwner(root_);
    if (!owner || !HoldsOnlyATree(root_)) {
      throw std::runtime_error(PathToUtf8(root_) +
                               ": the folder holds files of its own; the tree is made only in an "
                               "empty folder or one an earlier corvane-sim --line left");
    }
    if (Alive(*owner)) {
      throw std::runtime_error(PathToUtf8(root_) + ": in use by corvane-sim (process " +
                               std::to_string(*owner) + ")");
    }
    // A tree left by an emulator that was killed: nobody serves its ttys any more.
    for (std::string_view entry : kTreeEntries) fs::remove_all(root_ / entry, ec);
  }
  try {
    WriteAttribute(root_ / kMarker, "corvane-sim " + std::to_string(getpid()));
    MakeFolders(root_ / "class" / "tty");
    MakeFolders(DevRoot());
    // The host controller and the hub are USB devices too; the reader must take the device
    // nearest the tty, not the first one it meets from the top.
    const fs::path bus = root_ / kHub.parent_path();
    MakeFolders(root_ / kHub);
    WriteAttribute(bus / "idVendor", "1d6b");
    WriteAttribute(bus / "idProduct", "0002");
    WriteAttribute(bus / "product", "xHCI Host Controller");
    WriteAttribute(root_ / kHub / "idVendor", "05e3");
    WriteAttribute(root_ / kHub / "idProduct", "0610");
    WriteAttribute(root_ / kHub / "product", "USB2.0 Hub");
  } catch (const std::exception&) {
    Remove();
    throw;
  }
}

LineTree::~LineTree() {
  Remove();
}

std::string LineTree::Location(unsigned port) {
  return "1-1." + std::to_string(port);
}

std::string LineTree::TtyName(unsigned number) {
  return "ttyACM" + std::to_string(number);
}

fs::path LineTree::UsbDeviceDir(unsigned port) const {
  return root_ / kHub / Location(port);
}

fs::path LineTree::TtyDir(unsigned port, unsigned number) const {
  return UsbDeviceDir(port) / (Location(port) + ":1.0") / "tty" / TtyName(number);
}

void LineTree::AddUsbDevice(unsigned port, const std::string& serial) {
  const fs::path dir = UsbDeviceDir(port);
  MakeFolders(dir / (Location(port) + ":1.0") / "tty");
  WriteAttribute(dir / "idVendor", "04d8");
  WriteAttribute(dir / "idProduct", "000a");
  WriteAttribute(dir / "product", "Caldervonite Bootloader");
  WriteAttribute(dir / "manufacturer", "Microchip Technology Inc.");
  WriteAttribute(dir / "serial", serial);
}

void LineTree::ShowTty(unsigned port, unsigned number, const std::string& pty) {
  const fs::path dir = TtyDir(port, number);
  const std::string name = TtyName(number);
  MakeFolders(dir);
  MakeSymlink("../..", dir / "device");
  // The ACM driver's major number; the doctor shows it.
  WriteAttribute(dir / "dev", "166:" + std::to_string(number));
  MakeSymlink(pty, DevRoot() / name);
  MakeSymlink(fs::path("..") / ".." / fs::relative(dir, root_), root_ / "class" / "tty" / name);
}

void LineTree::HideTty(unsigned port, unsigned number) {
  const std::string name = TtyName(number);
  std::error_code ec;
  fs::remove(root_ / "class" / "tty" / name, ec);
  fs::remove(DevRoot() / name, ec);
  fs::remove_all(TtyDir(port, number), ec);
}

void LineTree::Remove() {
  if (removed_) return;
  removed_ = true;
  std::error_code ec;
  for (std::string_view entry : kTreeEntries) fs::remove_all(root_ / entry, ec);
  fs::remove(root_ / kMarker, ec);
  // Only a root this made goes, and only when nobody put anything else into it meanwhile.
  if (madeRoot_) fs::remove(root_, ec);
}

}  // namespace corvane::sim
