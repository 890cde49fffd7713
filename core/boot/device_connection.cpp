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
namespace {

// Larger than any port number; where a longer run of digits stops counting.
constexpr int32_t kNoSuchPortNumber = 1000000;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

std::optional<int32_t> PortFromFriendlyName(std::string_view friendlyName) {
  if (friendlyName.find(kDeviceNameMark) == std::string_view::npos) return std::nullopt;
  const size_t com = friendlyName.find(kPortNameMark);
  if (com == std::string_view::npos) return std::nullopt;
  const size_t first = com + kPortNameMark.size();
  if (first >= friendlyName.size() || !IsDigit(friendlyName[first])) {
    throw Error(FormatText(text::kBadPortInDeviceNameFormat, friendlyName));
  }
  // Every digit counts: "COM123" is port 123, never COM12 (which may be another device).
  // Numbers past the port range stay past it; the caller finds no such port.
  int32_t number = 0;
  for (size_t i = first; i < friendlyName.size() && IsDigit(friendlyName[i]); ++i) {
    number = std::min<int32_t>(number * 10 + (friendlyName[i] - '0'), kNoSuchPortNumber);
  }
  return number;
}

bool OpenDevicePort(StepContext& context) {
  if (!context.autoSearch) return true;
  TSL_RS& link = context.link;
  link.ScanPorts();
  for (const DeviceEntry& entry : context.devices.Entries()) {
    const std::optional<int32_t> number = PortFromFriendlyName(entry.friendlyName);
    // A port the scan did not find is never opened: OpenPort would fall back to an
    // unrelated port and keep it as PortNumber.
    if (!number) continue;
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
  std::vector<ListedDevice> found;
  for (const DeviceEntry& entry : devices.Entries()) {
    const std::optional<int32_t> number = PortFromFriendlyName(entry.friendlyName);
    if (!number || *number < PortTable::kFirstPort || *number > PortTable::kLastPort) continue;
    const bool known = std::any_of(found.begin(), found.end(), [&](const ListedDevice& device) {
      return device.port == *number;
    });
    if (!known) found.push_back({*number, entry.location, entry.serial});
  }
  return found;
}

std::vector<ListedDevice> AttachedDevices(DeviceList& devices, PortSystem& ports) {
  std::vector<ListedDevice> attached = ListedDevices(devices);
  std::erase_if(attached, [&ports](const ListedDevice& device) {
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
