#include "boot/device_connection.h"

#include <algorithm>
#include <exception>
#include <string>

#include "base/errors.h"
#include "base/format.h"
#include "base/host.h"
#include "base/texts.h"
#include "boot/bootloader_commands.h"
#include "boot/step_context.h"
#include "link/open_failure_advice.h"
#include "link/tsl_rs.h"
#include "platform/clock.h"
#include "platform/device_list.h"
#include "platform/port_table.h"
#include "platform/serial_port.h"

namespace corvane {

bool IsDeviceName(std::string_view friendlyName) {
  return friendlyName.find(kDeviceNameMark) != std::string_view::npos;
}

bool OpenDevicePort(StepContext& context) {
  if (!context.autoSearch) return true;
  TSL_RS& link = context.link;
  link.ScanPorts();
  for (const DeviceEntry& entry : context.devices.Entries()) {
    if (!IsDeviceName(entry.friendlyName) || !entry.port) continue;
    const std::optional<int32_t> number = entry.port;
    // The probed table ends at COM32; a device Windows numbered above it is probed alone.
    if (*number > TSL_RS::kPortCount) link.ProbePortAbove(*number);
    // A port the scan did not find is never opened: OpenPort would fall back to an
    // unrelated port and keep it as PortNumber.
    if (!link.IsAvailable(*number)) {
      link.NoteScanFailure(*number);
      continue;
    }
    link.OpenPort(*number);
    link.SetBaudRate(kBootloaderBaudRate);
    if (link.PortNumber == *number) return true;
  }
  return false;
}

std::string DeviceNotFoundText(const TSL_RS& link) {
  // The device may well be there, its port refused by the system: then the reason is told
  // under the message.
  std::string message(text::kDeviceNotFound);
  if (const std::optional<OpenFailure>& failure = link.LastOpenFailure()) {
    message += '\n' + OpenFailureAdvice(*failure);
  }
  return message;
}

bool FindDevicePort(StepContext& context) {
  if (OpenDevicePort(context)) return true;
  context.host.ShowError(DeviceNotFoundText(context.link));
  return false;
}

std::vector<ListedDevice> ListedDevices(DeviceList& devices) {
  return ListedDevices(devices.Entries());
}

std::vector<ListedDevice> ListedDevices(const std::vector<DeviceEntry>& entries) {
  std::vector<ListedDevice> found;
  for (const DeviceEntry& entry : entries) {
    if (!IsDeviceName(entry.friendlyName) || !entry.port || !PortTable::IsPortNumber(*entry.port))
      continue;
    const int32_t number = *entry.port;
    const bool known = std::any_of(found.begin(), found.end(), [&](const ListedDevice& device) {
      return device.port == number;
    });
    if (!known)
      found.push_back({number, entry.location, entry.serial, entry.listedOnlyWhilePresent});
  }
  return found;
}

std::vector<UnnumberedDevice> UnnumberedDevices(const std::vector<DeviceEntry>& entries) {
  std::vector<UnnumberedDevice> found;
  for (const DeviceEntry& entry : entries) {
    if (!IsDeviceName(entry.friendlyName)) continue;
    if (entry.port && PortTable::IsPortNumber(*entry.port)) continue;
    found.push_back({entry.instance, entry.friendlyName, entry.location});
  }
  return found;
}

std::vector<ListedDevice> AttachedDevices(DeviceList& devices, PortSystem& ports) {
  return AttachedDevices(devices.Entries(), ports);
}

std::vector<ListedDevice> AttachedDevices(const std::vector<DeviceEntry>& entries,
                                          PortSystem& ports) {
  std::vector<ListedDevice> attached = ListedDevices(entries);
  std::erase_if(attached, [&ports](const ListedDevice& device) {
    if (device.listedOnlyWhilePresent) return false;
    if (ports.Probe(device.port)) return false;
    const std::optional<OpenFailure> failure = ports.LastFailure(device.port);
    return failure && failure->kind == OpenFailureKind::NoSuchDevice;
  });
  return attached;
}

std::vector<int32_t> ListedDevicePorts(DeviceList& devices) {
  std::vector<int32_t> ports;
  for (const ListedDevice& device : ListedDevices(devices)) ports.push_back(device.port);
  return ports;
}

std::string DevicePortsText(const std::vector<ListedDevice>& devices) {
  std::string text;
  for (const ListedDevice& device : devices) {
    text += (text.empty() ? "COM" : ", COM") + std::to_string(device.port);
  }
  return text;
}

std::optional<DeviceIdentity> ConnectToDevice(StepContext& context,
                                              std::unique_ptr<ProgressWindow>& progress) {
  TSL_RS& link = context.link;
  link.SetActive(true);
  link.SetBaudRate(kBootloaderBaudRate);
  progress = context.host.CreateProgress();
  progress->SetCancelVisible(true);
  progress->SetLabel(std::string(text::kCannotConnect));
  progress->SetGaugeVisible(false);
  for (;;) {
    link.ReplyTimeout = kConnectReplyTimeout;
    bool answered = false;
    try {
      SendConnect(link);
      answered = true;
    } catch (const std::exception&) {
      // A device that does not answer yet is what this loop waits for; nothing is shown.
    }
    if (answered) return ReadConnectReply(link);
    context.host.ProcessMessages();
    if (progress->Cancelled()) return std::nullopt;
    // Reopening reaches a device that re-enumerated under the same port number.
    link.SetActive(true);
    const std::optional<uint64_t> left = progress->MsUntilGivingUp();
    if (left && *left < kConnectRetryPauseMs) {
      // The time given for the connection runs out during this pause: end with it.
      context.clock.SleepMs(static_cast<uint32_t>(*left));
      if (progress->Cancelled()) return std::nullopt;
      continue;
    }
    context.clock.SleepMs(kConnectRetryPauseMs);
  }
}

}  // namespace corvane
