#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "device/bootloader.h"
#include "device/device_model.h"
#include "device/fault.h"
#include "device/generic_loader.h"
#include "device/trace.h"

namespace corvane::sim {

enum class LoaderKind { None, A, B };

// Everything the emulated device is made of, as the command line gives it.
struct SimConfig {
  uint16_t type = 1;  // the bootloader's device type (u8), or a loader's type code
  uint16_t version = 0x0100;
  uint32_t flashSize = 2 * 1024 * 1024;
  std::vector<uint8_t> settings;  // 4096 bytes; empty: the built-in sample
  uint32_t replyDelayUs = 0;
  bool flashTiming = false;
  uint32_t resetSilenceMs = 0;
  bool resetsSettings = false;                // see BootloaderConfig
  std::optional<uint16_t> layoutAfterUpdate;  // see BootloaderConfig
  std::optional<uint8_t> typeAfterReset;      // see BootloaderConfig
  std::optional<uint16_t> versionAfterReset;  // see BootloaderConfig
  // After cmdReset the device leaves the line and comes back on a new one this much later,
  // as a USB device re-enumerates (the pseudo-terminal server acts on it).
  std::optional<uint32_t> replugAfterResetMs;
  std::vector<FaultSpec> faults;
  LoaderKind loader = LoaderKind::None;
  uint8_t revisionByte = 0;                                              // loader B
  std::array<uint8_t, 6> keptBytes{0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02};  // loader B
};

// One thing the line must do: send `bytes` after `delayUs`; with `stallMs` the first byte
// goes out, then nothing for that long, then the rest. `hangup`: close the line instead.
// With `deferMs` the output does not hold the line up: it waits `deferMs` more on its own
// while the device goes on taking and answering requests, as a reply that comes late does.
struct SimOutput {
  std::vector<uint8_t> bytes;
  uint32_t delayUs = 0;
  uint32_t stallMs = 0;
  std::optional<uint32_t> deferMs;
  bool hangup = false;
  bool restart = false;  // the device restarts once this is sent
  std::string remark;    // beside the bytes in the trace when they go out
};

// The emulated device as the line sees it: takes the bytes that arrive, cuts them into
// request frames, refuses what a real device would not answer (wrong checksum, length byte
// below 6, another address), lets the device model work, applies the planned faults and
// gives back what to send. Knows nothing of pseudo-terminals, so it runs on any line.
class SimDevice {
 public:
  // A request left incomplete this long is dropped when the next bytes arrive.
  static constexpr uint64_t kStaleRequestUs = 100000;

  explicit SimDevice(SimConfig config);

  // `nowUs`: a monotonic time in microseconds, for the reset silence and stale requests.
  std::vector<SimOutput> Receive(std::span<const uint8_t> bytes, uint64_t nowUs);

  SimTrace& Trace() { return trace_; }
  DeviceModel& Model() { return *model_; }
  // The bootloader, or nullptr when a generic loader is emulated.
  Bootloader* BootloaderModel() { return bootloader_; }
  // The generic loader, or nullptr when the bootloader is emulated.
  GenericLoader* LoaderModel() { return loader_; }
  std::vector<uint8_t> FlashDump() const { return model_->FlashDump(); }
  const SimConfig& Config() const { return config_; }

 private:
  void HandleFrame(std::span<const uint8_t> frame, uint64_t nowUs, std::vector<SimOutput>& out);
  std::vector<uint8_t> BuildReply(uint8_t command, const std::vector<uint8_t>& payload) const;
  // The overrun fault's store, already executed: changes the bytes behind its region.
  void RunPastRegion(const FaultSpec& fault, std::span<const uint8_t> payload);

  SimConfig config_;
  SimTrace trace_;
  std::unique_ptr<DeviceModel> model_;
  Bootloader* bootloader_ = nullptr;
  GenericLoader* loader_ = nullptr;
  FaultPlan faults_;
  std::vector<uint8_t> pending_;
  uint64_t lastByteUs_ = 0;
  uint64_t silentUntilUs_ = 0;
};

}  // namespace corvane::sim
