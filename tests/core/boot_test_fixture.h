#pragma once

// A fake machine with the device's bootloader on one port, for the discovery, connection and
// firmware update tests.
#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "boot/bootloader_commands.h"
#include "boot/step_context.h"
#include "link/tsl_rs.h"
#include "platform/device_list.h"
#include "support/fake_clock.h"
#include "support/fake_port.h"
#include "support/fake_priority.h"
#include "support/link_fixture.h"
#include "support/numbered_entries.h"
#include "support/scripted_host.h"

namespace corvane::testing {

// One request as the bootloader received it.
struct BootRequest {
  uint8_t command = 0;
  std::vector<uint8_t> payload;
  uint64_t at = 0;
  uint16_t replyTimeout = 0;  // the host's ReplyTimeout when the request was sent

  uint32_t Long(size_t at) const {
    return payload[at] | payload[at + 1] << 8 | payload[at + 2] << 16 |
           static_cast<uint32_t>(payload[at + 3]) << 24;
  }
  uint16_t Word(size_t at) const {
    return static_cast<uint16_t>(payload[at] | payload[at + 1] << 8);
  }
};

// Answers the bootloader's commands on a fake line, with scripted silences and statuses.
class FakeBootloader {
 public:
  FakeBootloader(FakeLine& line, FakeClock& clock) : clock_(clock) {
    line.SetResponder(
        [this](const std::vector<uint8_t>& written, FakeLine& line) { Answer(written, line); });
    for (size_t i = 0; i < block0.size(); ++i) block0[i] = static_cast<uint8_t>(0xA0 + i);
  }

  uint8_t type = 7;
  uint16_t version = 0x0203;
  std::array<uint8_t, 32> block0{};
  // The next N requests with this command get no reply.
  std::map<uint8_t, int> silent;
  // Statuses of the next cmdProgramRow replies; 0 once it is empty.
  std::deque<uint8_t> programStatuses;
  std::vector<BootRequest> requests;
  // Where the host's ReplyTimeout is read when a request arrives.
  const TSL_RS* link = nullptr;
  // Sends the reply to a request in a way of its own (late, twice, cut short) and returns
  // true; false leaves it to be sent at once as it is.
  std::function<bool(const BootRequest& request, const std::vector<uint8_t>& reply, FakeLine& line)>
      shapeReply;

  std::vector<BootRequest> Requests(uint8_t command) const {
    std::vector<BootRequest> found;
    for (const auto& r : requests) {
      if (r.command == command) found.push_back(r);
    }
    return found;
  }
  std::vector<uint8_t> Commands() const {
    std::vector<uint8_t> commands;
    for (const auto& r : requests) commands.push_back(r.command);
    return commands;
  }

 private:
  void Answer(const std::vector<uint8_t>& written, FakeLine& line) {
    if (written.size() < 6 || written[1] != BootloaderAddress) return;
    BootRequest request{written[4],
                        {written.begin() + 5, written.end() - 1},
                        clock_.NowMs(),
                        link ? link->ReplyTimeout : uint16_t{0}};
    requests.push_back(request);
    if (auto it = silent.find(request.command); it != silent.end() && it->second > 0) {
      --it->second;
      return;
    }
    std::vector<uint8_t> payload;
    switch (request.command) {
      case cmdConnect:
        payload = {type, static_cast<uint8_t>(version), static_cast<uint8_t>(version >> 8)};
        break;
      case cmdReadBlock:
        payload.assign(block0.begin(), block0.end());
        break;
      case cmdProgramRow:
        payload = {0};
        if (!programStatuses.empty()) {
          payload[0] = programStatuses.front();
          programStatuses.pop_front();
        }
        break;
      default:
        break;
    }
    const std::vector<uint8_t> reply = ReplyFrame(request.command, payload);
    if (shapeReply && shapeReply(request, reply, line)) return;
    line.Reply(reply);
  }
  FakeClock& clock_;
};

// A device list from a fixed table; counts how often it is read.
class ListedDevices final : public DeviceList {
 public:
  std::vector<DeviceEntry> Entries() override {
    ++reads;
    return testing::NumberedAsWindows(entries);
  }
  std::vector<DeviceEntry> entries;
  int reads = 0;
};

// The machine: ports given by number (the bootloader on `devicePort`), a link object built as
// the program builds it (scanned, closed), the device list naming the device's port.
struct BootFixture {
  explicit BootFixture(std::vector<int> portNumbers = {3}, int devicePort = 3)
      : device(AddPorts(portNumbers, devicePort), clock) {
    link = std::make_unique<TSL_RS>(LinkServices{host, ports, clock, priority});
    device.link = link.get();
    link->SetActive(false);
    devices.entries = {{"ttyACM2",
                        "Caldervonite Bootloader (COM" + std::to_string(devicePort) + ")", "1-1.2",
                        "CV1"}};
  }

  StepContext Context(bool autoSearch = true) {
    return StepContext{*link, host, clock, devices, autoSearch, {}, {}};
  }

  FakeClock clock;
  FakePortSystem ports{clock};
  ScriptedHost host;
  RecordingPriority priority;
  ListedDevices devices;
  FakeBootloader device;
  std::unique_ptr<TSL_RS> link;

 private:
  FakeLine& AddPorts(const std::vector<int>& numbers, int devicePort) {
    for (int n : numbers) ports.AddPort(n);
    return ports.Line(devicePort);
  }
};

}  // namespace corvane::testing
