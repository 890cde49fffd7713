/*
 * Builds a USB serial gadget by writing folders and attributes in configfs, and finds both ends of
 * it through sysfs. The constructor makes the gadget, binds it to its controller and opens the
 * device-side tty; Close and Open then unplug and replug the same gadget, and Remove takes it
 * apart. The flag made_ records whether the configfs folder belongs to this object, and so decides
 * whether unbinding and removal touch it at all. The free functions keep no state: they read the
 * folders afresh at each call.
 */
#include "device/usb_gadget_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace corvane::sim {
namespace {

namespace fs = std::filesystem;

// Sysfs and configfs files vanish with their device, and a read of one that is going fails
// (ENODEV): that reads as an empty value, never as an error that ends the emulator.
std::string ReadAttribute(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buffer[256];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) < 0 && errno == EINTR) {
  }
  ::close(fd);
  // After a failed read n is negative and the text stays empty. The trailing newline has to go,
  // because callers compare the value with folder names and serial numbers.
  std::string text(buffer, n > 0 ? static_cast<size_t>(n) : 0);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// The names in a folder; none when it cannot be read or goes while it is read.
std::vector<fs::path> Entries(const fs::path& dir) {
  std::vector<fs::path> entries;
  std::error_code ec;
  // The error_code forms keep a vanishing folder from throwing; an error ends the loop.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    entries.push_back(it->path());
  }
  return entries;
}

// Configfs takes an attribute in one write; an error comes back from that write.
void WriteAttribute(const fs::path& file, const std::string& value) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0)
    throw std::runtime_error("cannot open " + file.string() + ": " + std::strerror(errno));
  const std::string line = value + "\n";
  const ssize_t n = ::write(fd, line.data(), line.size());
  // Saved before close, which may overwrite errno.
  const int error = errno;
  ::close(fd);
  if (n != static_cast<ssize_t>(line.size())) {
    throw std::runtime_error("cannot write \"" + value + "\" to " + file.string() + ": " +
                             std::strerror(error));
  }
}

void MakeFolder(const fs::path& dir) {
  std::error_code ec;
  // create_directory returns false for a folder that is there already, and that is accepted. Make
  // relies on it: configfs creates "strings", "configs" and "functions" itself along with the
  // gadget.
  if (!fs::create_directory(dir, ec) && !fs::is_directory(dir)) {
    throw std::runtime_error("cannot make " + dir.string() + ": " + ec.message());
  }
}

// The number behind the last dot: "dummy_udc.10" gives 10. A name without a dot, or with no digits
// behind it, counts as 0.
unsigned ControllerNumber(const std::string& name) {
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? 0 : static_cast<unsigned>(std::atoi(name.c_str() + dot + 1));
}

}  // namespace

std::vector<std::string> FreeUsbControllers(const UsbGadgetRoots& roots) {
  if (!fs::is_directory(roots.configfs)) {
    throw std::runtime_error("this system makes no USB gadgets: " + roots.configfs.string() +
                             " is missing (load the libcomposite module and mount configfs on "
                             "/sys/kernel/config)");
  }
  std::vector<std::string> taken;
  for (const fs::path& gadget : Entries(roots.configfs)) {
    // A gadget that is made but not bound has an empty UDC attribute and takes no controller.
    const std::string udc = ReadAttribute(gadget / "UDC");
    if (!udc.empty()) taken.push_back(udc);
  }
  std::vector<std::string> free;
  for (const fs::path& udc : Entries(roots.udcClass)) {
    const std::string name = udc.filename().string();
    if (std::find(taken.begin(), taken.end(), name) == taken.end()) free.push_back(name);
  }
  // Compared as numbers, so "dummy_udc.2" comes before "dummy_udc.10", which a text sort would
  // reverse. Equal numbers fall back to the name, which keeps the order definite.
  std::sort(free.begin(), free.end(), [](const std::string& a, const std::string& b) {
    return ControllerNumber(a) != ControllerNumber(b) ? ControllerNumber(a) < ControllerNumber(b)
                                                      : a < b;
  });
  return free;
}

std::optional<HostSidePort> FindHostSidePort(const UsbGadgetRoots& roots,
                                             const std::string& serial) {
  for (const fs::path& tty : Entries(roots.ttyClass)) {
    const std::string name = tty.filename().string();
    if (name.rfind("ttyACM", 0) != 0) continue;
    std::error_code linkError;
    // The "device" link leads to the USB interface, such as .../1-1/1-1:1.0. Its parent folder is
    // the USB device itself, which holds the serial number and whose name is the location, here
    // "1-1".
    const fs::path usbInterface = fs::canonical(tty / "device", linkError);
    if (linkError) continue;
    const fs::path usbDevice = usbInterface.parent_path();
    std::error_code statError;
    if (!fs::exists(usbDevice / "serial", statError) ||
        ReadAttribute(usbDevice / "serial") != serial) {
      continue;
    }
    return HostSidePort{usbDevice.filename().string(), name};
  }
  return std::nullopt;
}

UsbGadgetPort::UsbGadgetPort(UsbGadgetRoots roots, UsbGadgetIdentity identity,
                             std::string controller)
    : roots_(std::move(roots)), identity_(std::move(identity)), controller_(std::move(controller)) {
  dir_ = roots_.configfs / identity_.name;
  try {
    Make();
    Open();
  } catch (...) {
    // The destructor does not run for a constructor that throws, so the cleanup happens here. If
    // Make refused because the folder existed, made_ is still false and the other emulator's
    // gadget stays untouched.
    Remove();
    throw;
  }
}

UsbGadgetPort::~UsbGadgetPort() {
  Remove();
}

void UsbGadgetPort::Make() {
  if (fs::exists(dir_)) {
    throw std::runtime_error(dir_.string() +
                             " exists already: another emulator may be running; remove the "
                             "gadget or stop that emulator");
  }
  MakeFolder(dir_);
  // Set as soon as the folder exists, so that a failure in any later step still has the gadget
  // taken apart.
  made_ = true;
  WriteAttribute(dir_ / "idVendor", "0x04d8");
  WriteAttribute(dir_ / "idProduct", "0x000a");
  WriteAttribute(dir_ / "bcdDevice", "0x0100");
  WriteAttribute(dir_ / "bcdUSB", "0x0200");
  MakeFolder(dir_ / "strings");
  MakeFolder(dir_ / "strings" / "0x409");
  WriteAttribute(dir_ / "strings" / "0x409" / "manufacturer", identity_.manufacturer);
  WriteAttribute(dir_ / "strings" / "0x409" / "product", identity_.product);
  WriteAttribute(dir_ / "strings" / "0x409" / "serialnumber", identity_.serial);
  MakeFolder(dir_ / "configs");
  MakeFolder(dir_ / "configs" / "c.1");
  MakeFolder(dir_ / "configs" / "c.1" / "strings");
  MakeFolder(dir_ / "configs" / "c.1" / "strings" / "0x409");
  WriteAttribute(dir_ / "configs" / "c.1" / "strings" / "0x409" / "configuration", "CDC ACM");
  WriteAttribute(dir_ / "configs" / "c.1" / "MaxPower", "100");
  MakeFolder(dir_ / "functions");
  MakeFolder(dir_ / "functions" / "acm.usb0");
  // The kernel assigns this number when the function folder is made; it names the device-side
  // node, so 0 leads to ttyGS0.
  const std::string port = ReadAttribute(dir_ / "functions" / "acm.usb0" / "port_num");
  // all_of is true for an empty text, hence the separate check.
  if (port.empty() || !std::all_of(port.begin(), port.end(), ::isdigit)) {
    throw std::runtime_error(dir_.string() + ": the serial function has no port number");
  }
  ttyPath_ = (roots_.dev / ("ttyGS" + port)).string();
  std::error_code ec;
  // The link puts the function into the configuration. It must exist before Open binds the gadget,
  // since the kernel refuses a configuration without functions.
  fs::create_symlink(dir_ / "functions" / "acm.usb0", dir_ / "configs" / "c.1" / "acm.usb0", ec);
  if (ec) throw std::runtime_error("cannot add the serial function: " + ec.message());
}

void UsbGadgetPort::Remove() {
  // Must come before made_ is cleared: Close unbinds the gadget only while made_ is set.
  Close();
  if (!made_) return;
  made_ = false;
  std::error_code ec;
  // Configfs takes its folders apart in the reverse order they were made.
  for (const fs::path& part :
       {dir_ / "configs" / "c.1" / "acm.usb0", dir_ / "configs" / "c.1" / "strings" / "0x409",
        dir_ / "configs" / "c.1", dir_ / "functions" / "acm.usb0", dir_ / "strings" / "0x409",
        dir_}) {
    // Errors are ignored, so parts that Make did not get to are passed over.
    fs::remove(part, ec);
  }
}

void UsbGadgetPort::Open() {
  // Naming the controller plugs the gadget in. A controller that cannot be bound makes this write
  // throw, before the tty is opened.
  WriteAttribute(dir_ / "UDC", controller_);
  OpenTty();
}

void UsbGadgetPort::OpenTty() {
  // The node appears with the serial function; udev may still be making it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    fd_ = ::open(ttyPath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ >= 0) break;
    // A missing node is retried every 10 ms for about five seconds; any other error throws at
    // once.
    if (errno != ENOENT || std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("cannot open " + ttyPath_ + ": " + std::strerror(errno));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  termios tio{};
  if (tcgetattr(fd_, &tio) == 0) {
    // Frames are binary: without raw mode the terminal layer could echo bytes, translate line ends
    // or treat values such as 0x03 as control characters.
    cfmakeraw(&tio);
    tcsetattr(fd_, TCSANOW, &tio);
  }
}

void UsbGadgetPort::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (made_) {
    try {
      // An empty controller name unbinds the gadget, while its folders stay for the next Open.
      WriteAttribute(dir_ / "UDC", "");
    } catch (const std::runtime_error&) {
      // Not bound: nothing to unplug.
    }
  }
}

void UsbGadgetPort::Dropped() {
  // The device side gives end of file once after an unbind it did not make; a new descriptor
  // serves the line when the gadget is bound again.
  if (fd_ >= 0) ::close(fd_);
  // Unlike OpenTty this neither waits nor throws: if the open fails, fd_ is left at -1.
  fd_ = ::open(ttyPath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

// Returns false only when stopFd becomes ready. An empty queue, a closed port, a failed query and
// the one-second limit all return true, so a host that reads nothing cannot hold the emulator
// here.
bool UsbGadgetPort::AwaitLastReplyTaken(int stopFd) {
  // The reply is the host's once the gadget has handed it to the controller.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (;;) {
    int queued = 0;
    if (fd_ < 0 || ioctl(fd_, TIOCOUTQ, &queued) != 0 || queued == 0) return true;
    if (std::chrono::steady_clock::now() > deadline) return true;
    pollfd stop{stopFd, POLLIN, 0};
    const timespec moment{0, 1000000};
    // Doubles as the 1 ms pause between two looks at the queue, and ends early when stopFd is
    // ready. A signal makes ppoll return -1, and the loop goes on.
    if (ppoll(&stop, 1, &moment, nullptr) > 0) return false;
  }
}

}  // namespace corvane::sim
