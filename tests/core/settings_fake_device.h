#pragma once

// A fake machine whose device has a settings memory, for the backup and restore tests: the
// bootloader answers cmdConnect, cmdReadBlock, cmdPrepareRegion, cmdPutBuffer and
// cmdStoreRegion on COM3 as the real one does, and records every request.
#include <algorithm>
#include <array>
#include <cstdint>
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
#include "settings/settings_state.h"
#include "support/fake_clock.h"
#include "support/fake_port.h"
#include "support/fake_priority.h"
#include "support/link_fixture.h"
#include "support/numbered_entries.h"
#include "support/scripted_host.h"

namespace corvane::testing {

struct SettingsRequest {
  uint8_t command = 0;
  std::vector<uint8_t> payload;
  uint16_t replyTimeout = 0;  // the host's ReplyTimeout when the request went out

  uint16_t Word(size_t at) const {
    return static_cast<uint16_t>(payload.at(at) | payload.at(at + 1) << 8);
  }
  std::vector<uint8_t> Data() const { return {payload.begin() + 4, payload.end()}; }
};

inline void PutWordAt(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
  bytes.at(at) = static_cast<uint8_t>(value);
  bytes.at(at + 1) = static_cast<uint8_t>(value >> 8);
}

inline void PutLongAt(std::vector<uint8_t>& bytes, size_t at, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  for (size_t i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<uint8_t>(bits >> (8 * i));
}

// Writes a region table (RegionCount, entries from 1, LayoutVersion) at the start of `image`,
// which begins with block 1.
struct TableSpec {
  int32_t count = 0;
  std::vector<std::pair<uint16_t, uint16_t>> entries;  // Offset, Size
  uint16_t layout = 0;
};

inline void WriteTable(std::vector<uint8_t>& image, const TableSpec& table) {
  PutLongAt(image, 0, table.count);
  for (size_t i = 0; i < table.entries.size(); ++i) {
    PutWordAt(image, 4 * (i + 1), table.entries[i].first);
    PutWordAt(image, 4 * (i + 1) + 2, table.entries[i].second);
  }
  PutWordAt(image, 60, table.layout);
}

class FakeSettingsDevice {
 public:
  FakeSettingsDevice(FakeLine& line) {
    line.SetResponder(
        [this](const std::vector<uint8_t>& written, FakeLine& line) { Answer(written, line); });
    // Recognisable content everywhere: byte n holds a pattern of its own position.
    for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(i * 7 + 3);
  }

  uint8_t type = 9;
  uint16_t version = 0x1234;
  std::array<uint8_t, 4096> memory{};
  // Requests of a command beyond the first N get no reply at all (every attempt).
  std::map<uint8_t, int> answerOnly;
  std::vector<SettingsRequest> requests;
  const TSL_RS* link = nullptr;
  // Called after each cmdStoreRegion has been stored, e.g. to spoil a byte of the memory.
  std::function<void(std::array<uint8_t, 4096>& memory)> afterStore;
  // Sends the reply to a request in a way of its own (late, twice, cut short) and returns
  // true; false leaves it to be sent at once as it is. `index` counts that command's requests.
  std::function<bool(const SettingsRequest& request, size_t index,
                     const std::vector<uint8_t>& reply, FakeLine& line)>
      shapeReply;

  std::vector<uint8_t> Commands() const {
    std::vector<uint8_t> commands;
    for (const auto& r : requests) commands.push_back(r.command);
    return commands;
  }
  std::vector<SettingsRequest> Requests(uint8_t command) const {
    std::vector<SettingsRequest> found;
    for (const auto& r : requests) {
      if (r.command == command) found.push_back(r);
    }
    return found;
  }
  // The settings image as the memory holds it now: blocks 1 to 127.
  std::vector<uint8_t> Image() const { return {memory.begin() + 32, memory.end()}; }
  void SetImage(const std::vector<uint8_t>& image) {
    std::copy_n(image.begin(), std::min<size_t>(image.size(), 4064), memory.begin() + 32);
  }
  void SetTable(const TableSpec& table) {
    std::vector<uint8_t> image = Image();
    WriteTable(image, table);
    SetImage(image);
  }

 private:
  void Answer(const std::vector<uint8_t>& written, FakeLine& line) {
    if (written.size() < 6 || written[1] != BootloaderAddress) return;
    SettingsRequest request{written[4],
                            {written.begin() + 5, written.end() - 1},
                            link ? link->ReplyTimeout : uint16_t{0}};
    const uint8_t command = request.command;
    const size_t seen = static_cast<size_t>(
        std::count_if(requests.begin(), requests.end(),
                      [&](const SettingsRequest& r) { return r.command == command; }));
    requests.push_back(request);
    if (auto it = answerOnly.find(command);
        it != answerOnly.end() && seen >= static_cast<size_t>(it->second)) {
      return;
    }
    std::vector<uint8_t> payload;
    switch (command) {
      case cmdConnect:
        payload = {type, static_cast<uint8_t>(version), static_cast<uint8_t>(version >> 8)};
        break;
      case cmdReadBlock: {
        const size_t block = request.Word(0);
        if (block >= 128) return;
        payload.assign(memory.begin() + 32 * block, memory.begin() + 32 * block + 32);
        break;
      }
      case cmdPrepareRegion: {
        const size_t offset = request.Word(0), length = request.Word(2);
        staging.assign(length, 0);
        for (size_t i = 0; i < length && offset + i < memory.size(); ++i) {
          staging[i] = memory[offset + i];
        }
        break;
      }
      case cmdPutBuffer: {
        const size_t at = 32 * size_t{request.Word(0)};
        const std::vector<uint8_t> data = request.Data();
        if (staging.size() < at + data.size()) staging.resize(at + data.size());
        std::copy(data.begin(), data.end(), staging.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      }
      case cmdStoreRegion: {
        const size_t offset = request.Word(0), length = request.Word(2);
        for (size_t i = 0; i < length && i < staging.size() && offset + i < memory.size(); ++i) {
          memory[offset + i] = staging[i];
        }
        if (afterStore) afterStore(memory);
        break;
      }
      case cmdProgramRow:
        payload = {0};  // written as asked
        break;
      default:
        break;
    }
    const std::vector<uint8_t> reply = ReplyFrame(command, payload);
    if (shapeReply && shapeReply(request, seen, reply, line)) return;
    line.Reply(reply);
  }

  std::vector<uint8_t> staging;
};

class OneDevice final : public DeviceList {
 public:
  std::vector<DeviceEntry> Entries() override { return testing::NumberedAsWindows(entries); }
  std::vector<DeviceEntry> entries{{"ttyACM2", "Caldervonite Bootloader (COM3)", "1-1.1", "CV1"}};
};

// The machine: the device on COM3, a link object built as the program builds it (scanned,
// closed), backups going into `folder`, the clock reading 09:05 on 25 November 2017.
struct SettingsFixture {
  SettingsFixture() : device(AddPort()) {
    link = std::make_unique<TSL_RS>(LinkServices{host, ports, clock, priority});
    device.link = link.get();
    link->SetActive(false);
  }

  StepContext Context() {
    return StepContext{*link, host, clock, devices, true, folder, [this] { return now; }};
  }
  bool PortOpen() const { return link->Handle != nullptr; }

  FakeClock clock;
  FakePortSystem ports{clock};
  ScriptedHost host;
  RecordingPriority priority;
  OneDevice devices;
  SettingsState settings;
  FakeSettingsDevice device;
  std::unique_ptr<TSL_RS> link;
  std::filesystem::path folder;
  LocalMoment now{2017, 11, 25, 9, 5};

 private:
  FakeLine& AddPort() {
    ports.AddPort(3);
    return ports.Line(3);
  }
};

}  // namespace corvane::testing
