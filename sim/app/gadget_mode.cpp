// Every device is served by a thread of its own, as on the line of pseudo-terminals; the
// printed lines are shared and written under one lock.
#include "app/gadget_mode.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "app/line_mode.h"
#include "app/run_support.h"
#include "base/format.h"
#include "device/device_server.h"
#include "device/usb_gadget_port.h"
#include "platform/translation.h"

namespace corvane::sim {
namespace {

// How long a host gets to find a gadget that was plugged in: enumeration through cdc_acm
// and udev takes under a second; a virtual machine under software emulation is slower.
constexpr auto kEnumerationWait = std::chrono::seconds(20);

struct GadgetDevice {
  unsigned number = 0;  // 1 for the first device
  std::unique_ptr<SimDevice> device;
  std::unique_ptr<DeviceServer> server;
  UsbGadgetPort* port = nullptr;  // owned by the server
  std::unique_ptr<FILE, int (*)(FILE*)> trace{nullptr, fclose};
  std::optional<HostSidePort> found;  // where the host has it while it is plugged in
  std::string firstLocation;          // names its files
  std::thread thread;
};

class Announcer {
 public:
  explicit Announcer(UsbGadgetRoots roots) : roots_(std::move(roots)) {}

  // Waits until the host has found the device, then says where.
  void Plugged(GadgetDevice& d) {
    const auto deadline = std::chrono::steady_clock::now() + kEnumerationWait;
    std::optional<HostSidePort> found;
    while (!(found = FindHostSidePort(roots_, d.port->Identity().serial)) &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const std::lock_guard lock(mutex_);
    d.found = found;
    if (!found) {
      if (d.firstLocation.empty()) d.firstLocation = d.port->Controller();
      Say(FormatValues(Tr("device %1 on %2: the host has not found it"),
                       {std::to_string(d.number), d.port->Controller()}));
      return;
    }
    if (d.firstLocation.empty()) d.firstLocation = found->location;
    d.device->Trace().Note(found->location + " is " + found->tty);
    Print(found->location + " " + found->tty + " " + d.port->Path());
  }

  void Unplugged(GadgetDevice& d) {
    const std::lock_guard lock(mutex_);
    if (d.found) Print(d.found->location + " " + d.found->tty + " gone");
    d.found.reset();
  }

 private:
  static void Print(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
  }

  UsbGadgetRoots roots_;
  std::mutex mutex_;
};

}  // namespace

int RunGadgets(const SimOptions& options, int stopFd) {
  const UsbGadgetRoots roots;
  std::vector<std::string> controllers;
  try {
    controllers = FreeUsbControllers(roots);
  } catch (const std::exception& e) {
    Say(FormatValues(Tr("--usb-gadget: %1"), {e.what()}));
    return 1;
  }
  if (controllers.size() < options.line.size()) {
    Say(FormatValues(Tr("--usb-gadget: %1 devices need as many free USB device controllers; "
                        "this system has %2 (dummy_hcd makes them: modprobe dummy_hcd num=N)"),
                     {std::to_string(options.line.size()), std::to_string(controllers.size())}));
    return 1;
  }

  Announcer announcer(roots);
  std::vector<GadgetDevice> devices(options.line.size());
  for (size_t i = 0; i < devices.size(); ++i) {
    GadgetDevice& d = devices[i];
    d.number = static_cast<unsigned>(i + 1);
    d.device = std::make_unique<SimDevice>(options.line[i]);
    char serial[16];
    std::snprintf(serial, sizeof serial, "CVUSB%02u", d.number);
    const std::string name = "corvane-sim-" + std::to_string(getpid()) + "-" + serial;
    try {
      auto port =
          std::make_unique<UsbGadgetPort>(roots, UsbGadgetIdentity{name, serial}, controllers[i]);
      d.port = port.get();
      d.server = std::make_unique<DeviceServer>(*d.device, std::move(port));
      d.server->SetPrecisePauses(devices.size() == 1);
    } catch (const std::exception& e) {
      Say(FormatValues(Tr("--usb-gadget: device %1: %2"), {std::to_string(d.number), e.what()}));
      return 1;
    }
    d.server->ReplugAfterReset(
        *options.line[i].replugAfterResetMs, [&announcer, &d] { announcer.Unplugged(d); },
        [&announcer, &d](const std::string&) { announcer.Plugged(d); });
  }
  for (GadgetDevice& d : devices) {
    announcer.Plugged(d);
    if (!TraceInto(*d.device, LineFileName(options.trace, d.firstLocation), d.trace)) return 2;
  }

  for (GadgetDevice& d : devices) {
    d.thread = std::thread([&d, &announcer] {
      if (d.server->Serve() == DeviceServer::End::HungUp) {
        Say(FormatValues(Tr("%1: the line was hung up as the fault asked; the device stays away"),
                         {d.firstLocation}));
        announcer.Unplugged(d);
      }
    });
  }
  WaitForTheEnd(stopFd);
  for (GadgetDevice& d : devices) d.server->Stop();
  for (GadgetDevice& d : devices) d.thread.join();

  bool saved = true;
  for (GadgetDevice& d : devices) {
    // The gadget goes with its server: unplugged and taken out of configfs.
    d.server.reset();
    saved = SaveDevice(*d.device, LineFileName(options.saveSettings, d.firstLocation),
                       LineFileName(options.saveFlash, d.firstLocation)) &&
            saved;
  }
  return saved ? 0 : 1;
}

}  // namespace corvane::sim
