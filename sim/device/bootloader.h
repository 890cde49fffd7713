#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <vector>

#include "device/device_model.h"
#include "device/trace.h"

namespace corvane::sim {

struct BootloaderConfig {
  uint8_t type = 1;
  uint16_t version = 0x0100;
  uint32_t flashSize = 2 * 1024 * 1024;
  std::vector<uint8_t> settings;  // 4096 bytes
  bool flashTiming = false;
  uint32_t resetSilenceMs = 0;
  // What the freshly loaded firmware does at its first start, when a firmware update has
  // marked the settings header (00 55 FF AA in bytes 16 to 19): with `resetsSettings` it
  // clears every region of the table (all but its last 4 bytes) and the mark; with
  // `layoutAfterUpdate` it brings a settings layout of its own (LayoutVersion in the table).
  bool resetsSettings = false;
  std::optional<uint16_t> layoutAfterUpdate;
  // What cmdConnect answers once the device has restarted after cmdReset: another device
  // came back on the port.
  std::optional<uint8_t> typeAfterReset;
  std::optional<uint16_t> versionAfterReset;
};

// The device's bootloader on address 253: program flash at 0x1D000000 erased in pages and
// written a row at a time through a row buffer, and the 4096-byte settings memory read in
// blocks and written region by region through a staging buffer.
class Bootloader final : public DeviceModel {
 public:
  static constexpr uint8_t kAddress = 253;
  static constexpr uint32_t kFlashBase = 0x1D000000;
  static constexpr uint32_t kPageSize = 16384;
  static constexpr uint32_t kRowSize = 2048;
  static constexpr uint32_t kChunkSize = 32;
  static constexpr uint32_t kChunksPerRow = kRowSize / kChunkSize;
  static constexpr uint32_t kSettingsSize = 4096;
  static constexpr uint32_t kBlockSize = 32;
  static constexpr uint32_t kPageEraseUs = 16000;
  static constexpr uint32_t kRowProgramUs = 8400;

  Bootloader(BootloaderConfig config, SimTrace& trace);

  uint8_t Address() const override { return kAddress; }
  std::optional<Answer> Handle(uint8_t command, std::span<const uint8_t> payload) override;
  std::vector<uint8_t> FlashDump() const override;

  const std::vector<uint8_t>& Flash() const { return flash_; }
  const std::vector<uint8_t>& Settings() const { return settings_; }
  // What a store that runs past its region leaves behind: each of the `count` bytes from
  // offset `end` on is inverted, up to the end of the memory. Returns how many changed.
  uint32_t WritePastRegion(uint32_t end, uint32_t count);

 private:
  std::optional<Answer> Connect();
  std::optional<Answer> ErasePage(uint32_t address);
  std::optional<Answer> PutBuffer(uint16_t index, std::span<const uint8_t> bytes);
  std::optional<Answer> ReadBlock(uint16_t block);
  std::optional<Answer> Reset();
  std::optional<Answer> PrepareRegion(uint16_t offset, uint16_t length);
  std::optional<Answer> StoreRegion(uint16_t offset, uint16_t length);
  std::optional<Answer> LoadChunk(uint8_t chunk, std::span<const uint8_t> bytes);
  std::optional<Answer> ProgramRow(uint32_t address);
  bool InFlash(uint32_t address, uint32_t length) const;
  // The new firmware's first start after an update (see BootloaderConfig).
  void StartUpdatedFirmware();

  BootloaderConfig config_;
  SimTrace& trace_;
  std::vector<uint8_t> flash_;
  std::vector<uint8_t> settings_;
  std::vector<uint8_t> staging_;
  std::vector<uint8_t> rowBuffer_;
  std::bitset<kChunksPerRow> chunksLoaded_;
  uint32_t programmedEnd_ = 0;  // offset just behind the highest programmed row
  bool restarted_ = false;      // cmdReset has restarted the device at least once
};

}  // namespace corvane::sim
