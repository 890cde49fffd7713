#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "device/device_port.h"

namespace corvane::sim {

// Where the kernel shows USB gadgets and ttys; tests point them at trees of their own.
struct UsbGadgetRoots {
  std::filesystem::path configfs = "/sys/kernel/config/usb_gadget";
  std::filesystem::path udcClass = "/sys/class/udc";
  std::filesystem::path ttyClass = "/sys/class/tty";
  std::filesystem::path dev = "/dev";
};

// What the device shows the host it is plugged into.
struct UsbGadgetIdentity {
  std::string name;  // the gadget's folder in configfs
  std::string serial;
  std::string product = "Caldervonite Bootloader";
  std::string manufacturer = "Microchip Technology Inc.";
};

// The controllers no gadget is bound to, by name ("dummy_udc.0", ...), in the order of their
// numbers. Throws std::runtime_error when the system has no gadget support.
std::vector<std::string> FreeUsbControllers(const UsbGadgetRoots& roots);

// Where a host found a gadget of this serial number: its USB location ("1-1") and its tty
// ("ttyACM0"), by the serial number of the USB device each host-side tty belongs to.
struct HostSidePort {
  std::string location;
  std::string tty;
};
std::optional<HostSidePort> FindHostSidePort(const UsbGadgetRoots& roots,
                                             const std::string& serial);

// A USB device with one CDC ACM serial function (04d8:000a), made in configfs and plugged
// into a controller (a UDC) of its own. Opening binds the gadget to the controller, and the
// host side enumerates it as a real device; closing unbinds it, which a host sees as an
// unplug. The device side is /dev/ttyGSn, which drops at every unbind and is opened again.
// The gadget is removed from configfs when the port goes.
class UsbGadgetPort final : public DevicePort {
 public:
  // Makes the gadget and plugs it in; throws std::runtime_error saying what is missing.
  UsbGadgetPort(UsbGadgetRoots roots, UsbGadgetIdentity identity, std::string controller);
  ~UsbGadgetPort() override;
  UsbGadgetPort(const UsbGadgetPort&) = delete;
  UsbGadgetPort& operator=(const UsbGadgetPort&) = delete;

  int Fd() const override { return fd_; }
  const std::string& Path() const override { return ttyPath_; }
  void Open() override;
  void Close() override;
  void Dropped() override;
  bool AwaitLastReplyTaken(int stopFd) override;

  const std::string& Controller() const { return controller_; }
  const UsbGadgetIdentity& Identity() const { return identity_; }

 private:
  void Make();
  void Remove();
  void OpenTty();

  UsbGadgetRoots roots_;
  UsbGadgetIdentity identity_;
  std::string controller_;
  std::filesystem::path dir_;
  std::string ttyPath_;
  int fd_ = -1;
  bool made_ = false;
};

}  // namespace corvane::sim
