/*
 * Emulates a bootloader on in-memory copies of program flash and settings memory. Handle checks a
 * request's command and payload length, then passes the decoded fields to one method per command.
 * Flash is filled by loading chunks into the row buffer and programming the row; settings change
 * by preparing a region in the staging buffer, putting pieces over it and storing it back.
 * Refusals are explained in the trace, and a returned nullopt means no reply. Reset empties both
 * buffers and can play the first start of updated firmware.
 */
#include "device/bootloader.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

namespace corvane::sim {
namespace {

// A new command also needs a case in CommandName, PayloadLength and Handle's switch; without a
// name, Handle gives no reply.
enum Command : uint8_t {
  cmdConnect = 1,
  cmdErasePage = 2,
  cmdPutBuffer = 4,
  cmdReadBlock = 5,
  cmdReset = 6,
  cmdStoreRegion = 7,
  cmdLoadChunk = 10,
  cmdPrepareRegion = 12,
  cmdProgramRow = 20,
};

std::string Hex32(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

const char* CommandName(uint8_t command) {
  switch (command) {
    case cmdConnect:
      return "cmdConnect";
    case cmdErasePage:
      return "cmdErasePage";
    case cmdPutBuffer:
      return "cmdPutBuffer";
    case cmdReadBlock:
      return "cmdReadBlock";
    case cmdReset:
      return "cmdReset";
    case cmdStoreRegion:
      return "cmdStoreRegion";
    case cmdLoadChunk:
      return "cmdLoadChunk";
    case cmdPrepareRegion:
      return "cmdPrepareRegion";
    case cmdProgramRow:
      return "cmdProgramRow";
    default:
      return nullptr;
  }
}

// The payload length each command carries; cmdPutBuffer's depends on its count.
int PayloadLength(uint8_t command) {
  switch (command) {
    case cmdConnect:
    case cmdReset:
      return 0;
    case cmdReadBlock:
      return 2;
    case cmdErasePage:
    case cmdProgramRow:
    case cmdStoreRegion:
    case cmdPrepareRegion:
      return 4;
    case cmdLoadChunk:
      return 1 + static_cast<int>(Bootloader::kChunkSize);
    default:
      // No payload size equals -1, so a command without a fixed length would get no reply. Handle
      // deals with cmdPutBuffer before asking here.
      return -1;
  }
}

// An empty payload with no busy time. Several refusals return it too, so the host cannot tell them
// from success; only the trace can.
Answer Acknowledge() {
  return Answer{};
}

}  // namespace

// The buffers are sized from config_, not from the moved-from parameter, which relies on config_
// being declared first. The trace is held by reference and must outlive this object.
Bootloader::Bootloader(BootloaderConfig config, SimTrace& trace)
    : config_(std::move(config)),
      trace_(trace),
      flash_(config_.flashSize, 0xFF),
      settings_(config_.settings),
      staging_(kSettingsSize, 0),
      rowBuffer_(kRowSize, 0xFF) {
  // Short settings are padded with 0xFF and long ones cut, so later code can index all 4096 bytes.
  settings_.resize(kSettingsSize, 0xFF);
}

std::optional<Answer> Bootloader::Handle(uint8_t command, std::span<const uint8_t> payload) {
  const char* name = CommandName(command);
  if (!name) {
    trace_.Note("no reply: the bootloader has no command " + std::to_string(command));
    return std::nullopt;
  }
  // The size test runs first, so Word does not read beyond a short payload. A count of 32 needs 36
  // payload bytes.
  if (command == cmdPutBuffer) {
    // index u16, count u16 (1 to 32), then exactly count bytes.
    const bool wellFormed = payload.size() >= 4 && Word(payload, 2) >= 1 &&
                            Word(payload, 2) <= kChunkSize &&
                            payload.size() == 4u + Word(payload, 2);
    if (!wellFormed) {
      trace_.Note(
          "no reply: cmdPutBuffer needs index, a count of 1 to 32 and that many bytes; it "
          "carries " +
          std::to_string(payload.size()) + " payload bytes" +
          (payload.size() >= 4 ? " with count " + std::to_string(Word(payload, 2)) : ""));
      return std::nullopt;
    }
    return PutBuffer(Word(payload, 0), payload.subspan(4));
  }
  const int expected = PayloadLength(command);
  // The exact match is what allows the unchecked Word, Long and payload[0] reads below.
  if (static_cast<int>(payload.size()) != expected) {
    trace_.Note("no reply: " + std::string(name) + " carries " + std::to_string(payload.size()) +
                " payload bytes, expects " + std::to_string(expected));
    return std::nullopt;
  }
  switch (command) {
    case cmdConnect:
      return Connect();
    case cmdErasePage:
      return ErasePage(Long(payload, 0));
    case cmdReadBlock:
      return ReadBlock(Word(payload, 0));
    case cmdReset:
      return Reset();
    case cmdStoreRegion:
      return StoreRegion(Word(payload, 0), Word(payload, 2));
    case cmdLoadChunk:
      return LoadChunk(payload[0], payload.subspan(1));
    case cmdPrepareRegion:
      return PrepareRegion(Word(payload, 0), Word(payload, 2));
    case cmdProgramRow:
      return ProgramRow(Long(payload, 0));
    default:
      return std::nullopt;
  }
}

// Subtracting instead of adding avoids wrap-around near the top of the address range. With 2 MiB
// of flash, 0x1D1FF800 leaves 2048 bytes, just enough for a row; 0x1D200000 leaves 0.
bool Bootloader::InFlash(uint32_t address, uint32_t length) const {
  return address >= kFlashBase && address - kFlashBase <= flash_.size() &&
         length <= flash_.size() - (address - kFlashBase);
}

std::optional<Answer> Bootloader::Connect() {
  const uint8_t type = restarted_ ? config_.typeAfterReset.value_or(config_.type) : config_.type;
  const uint16_t version =
      restarted_ ? config_.versionAfterReset.value_or(config_.version) : config_.version;
  // The version goes low byte first: 0x0100 is sent as 00 01.
  return Answer{{type, static_cast<uint8_t>(version), static_cast<uint8_t>(version >> 8)}};
}

std::optional<Answer> Bootloader::ErasePage(uint32_t address) {
  // The flash base is itself a multiple of the page size, so an aligned address is also an aligned
  // offset into flash_.
  if (address % kPageSize != 0 || !InFlash(address, kPageSize)) {
    trace_.Note(
        "refused: cmdErasePage " + Hex32(address) +
        (address % kPageSize != 0 ? " is not on a page boundary" : " is outside the flash") +
        "; nothing erased");
    return Acknowledge();
  }
  const auto at = flash_.begin() + (address - kFlashBase);
  std::fill(at, at + kPageSize, 0xFF);
  Answer answer;
  if (config_.flashTiming) answer.busyUs = kPageEraseUs;
  return answer;
}

std::optional<Answer> Bootloader::LoadChunk(uint8_t chunk, std::span<const uint8_t> bytes) {
  if (chunk >= kChunksPerRow) {
    trace_.Note("refused: cmdLoadChunk " + std::to_string(chunk) +
                " is beyond the row buffer (chunks 0 to 63); nothing loaded");
    return Acknowledge();
  }
  // Handle has ensured exactly 32 bytes, so chunk 63 fills bytes 2016 to 2047 and ends with the
  // buffer.
  std::copy(bytes.begin(), bytes.end(), rowBuffer_.begin() + chunk * kChunkSize);
  chunksLoaded_.set(chunk);
  return Acknowledge();
}

// Reports refusals to the host in a status byte, 0 meaning success. All checks come before the
// copy, so a refused row leaves the flash unchanged.
std::optional<Answer> Bootloader::ProgramRow(uint32_t address) {
  uint8_t status = 0;
  if (address % kRowSize != 0) {
    status = 1;
    trace_.Note("refused: cmdProgramRow " + Hex32(address) + " is not on a row boundary; status 1");
  } else if (!InFlash(address, kRowSize)) {
    status = 2;
    trace_.Note("refused: cmdProgramRow " + Hex32(address) + " is outside the flash; status 2");
  } else {
    const uint8_t* row = flash_.data() + (address - kFlashBase);
    for (uint32_t i = 0; i < kRowSize; ++i) {
      // Programming can only clear bits: a 1 over a programmed 0 cannot be written.
      if (rowBuffer_[i] & ~row[i]) {
        status = 3;
        trace_.Note("refused: cmdProgramRow " + Hex32(address) + ": the byte at " +
                    Hex32(address + i) + " is not erased where the new data needs a 1; status 3");
        break;
      }
    }
  }
  // Returning here keeps the buffer and its chunk marks, so the host can erase the page and try
  // again without reloading.
  if (status != 0) return Answer{{status}};
  // Missing chunks are only noted. The row is still programmed with what the buffer holds there:
  // 0xFF after a start or reset, otherwise bytes from an earlier load.
  if (!chunksLoaded_.all()) {
    std::string missing;
    for (uint32_t c = 0; c < kChunksPerRow; ++c) {
      if (chunksLoaded_.test(c)) continue;
      if (!missing.empty()) missing += ' ';
      missing += std::to_string(c);
    }
    trace_.Note("cmdProgramRow " + Hex32(address) +
                ": chunks not loaded since the last row was programmed: " + missing);
  }
  const uint32_t offset = address - kFlashBase;
  std::copy(rowBuffer_.begin(), rowBuffer_.end(), flash_.begin() + offset);
  // Only the marks are cleared; the buffer keeps its bytes for the next row.
  chunksLoaded_.reset();
  // Programming a lower row later, or erasing, does not move this end back.
  programmedEnd_ = std::max(programmedEnd_, offset + kRowSize);
  Answer answer{{0}};
  if (config_.flashTiming) answer.busyUs = kRowProgramUs;
  return answer;
}

std::optional<Answer> Bootloader::ReadBlock(uint16_t block) {
  if (block >= kSettingsSize / kBlockSize) {
    trace_.Note("no reply: cmdReadBlock " + std::to_string(block) +
                " is beyond the settings memory (blocks 0 to 127)");
    return std::nullopt;
  }
  const auto at = settings_.begin() + block * kBlockSize;
  return Answer{std::vector<uint8_t>(at, at + kBlockSize)};
}

std::optional<Answer> Bootloader::PrepareRegion(uint16_t offset, uint16_t length) {
  // The sum is computed as int, so two 16-bit values cannot wrap: 65535 + 65535 gives 131070 and
  // is refused.
  if (offset + length > kSettingsSize) {
    trace_.Note("refused: cmdPrepareRegion " + std::to_string(offset) + ", " +
                std::to_string(length) + " reaches beyond byte 4095; nothing staged");
    return Acknowledge();
  }
  // The region lands at the start of staging, so cmdPutBuffer indexes count from the region's
  // start, and bytes not replaced keep their current settings values.
  std::copy(settings_.begin() + offset, settings_.begin() + offset + length, staging_.begin());
  return Acknowledge();
}

std::optional<Answer> Bootloader::PutBuffer(uint16_t index, std::span<const uint8_t> bytes) {
  const uint32_t at = index * kChunkSize;
  // Piece 127 with 32 bytes ends exactly at 4096 and is accepted; piece 128 is refused.
  if (at + bytes.size() > kSettingsSize) {
    trace_.Note("refused: cmdPutBuffer piece " + std::to_string(index) +
                " reaches beyond the 4096-byte staging buffer; nothing staged");
    return Acknowledge();
  }
  std::copy(bytes.begin(), bytes.end(), staging_.begin() + at);
  return Acknowledge();
}

std::optional<Answer> Bootloader::StoreRegion(uint16_t offset, uint16_t length) {
  if (offset + length > kSettingsSize) {
    trace_.Note("refused: cmdStoreRegion " + std::to_string(offset) + ", " +
                std::to_string(length) + " reaches beyond byte 4095; nothing stored");
    return Acknowledge();
  }
  // Takes the first length bytes of staging, whatever was put there last; offset and length are
  // not compared with those of cmdPrepareRegion.
  std::copy(staging_.begin(), staging_.begin() + length, settings_.begin() + offset);
  return Acknowledge();
}

uint32_t Bootloader::WritePastRegion(uint32_t end, uint32_t count) {
  if (end >= kSettingsSize) return 0;
  // With end 4090 and count 10, only 6 bytes are inverted. Inversion guarantees that each one
  // really differs afterwards.
  const uint32_t changed = std::min(count, kSettingsSize - end);
  for (uint32_t i = end; i < end + changed; ++i) settings_[i] ^= 0xFF;
  return changed;
}

// Flash, settings and the programmed end survive a restart. The silence and restart flag are only
// returned in the answer, for the caller to carry out.
std::optional<Answer> Bootloader::Reset() {
  // A restart loses what the buffers held.
  std::fill(rowBuffer_.begin(), rowBuffer_.end(), 0xFF);
  std::fill(staging_.begin(), staging_.end(), 0);
  chunksLoaded_.reset();
  StartUpdatedFirmware();
  // Tested before restarted_ is set, so the change of device is noted at the first restart only.
  if (!restarted_ && (config_.typeAfterReset || config_.versionAfterReset)) {
    char version[8];
    std::snprintf(version, sizeof version, "0x%04X",
                  config_.versionAfterReset.value_or(config_.version));
    trace_.Note("another device comes back after the restart: type " +
                std::to_string(config_.typeAfterReset.value_or(config_.type)) + ", version " +
                version);
  }
  restarted_ = true;
  Answer answer;
  answer.silenceMs = config_.resetSilenceMs;
  answer.restarts = true;
  return answer;
}

void Bootloader::StartUpdatedFirmware() {
  static constexpr std::array<uint8_t, 4> kUpdateMark{0x00, 0x55, 0xFF, 0xAA};
  constexpr size_t kMarkAt = 16;
  if (!std::equal(kUpdateMark.begin(), kUpdateMark.end(), settings_.begin() + kMarkAt)) return;
  // With neither effect configured, the mark stays in the settings.
  if (!config_.resetsSettings && !config_.layoutAfterUpdate) return;
  // Clearing the mark keeps the next reset from repeating the first start.
  std::fill_n(settings_.begin() + kMarkAt, kUpdateMark.size(), 0);
  constexpr size_t kTable = kBlockSize;  // the region table starts with block 1
  if (config_.resetsSettings) {
    const int32_t count = static_cast<int32_t>(Long(settings_, kTable));
    // Entry i lies 4 * i bytes into the table, so entry 14 ends at byte 91, just before the layout
    // version at 92. The limit keeps a larger count from reading beyond that; a negative count
    // clears nothing.
    for (int32_t i = 1; i <= std::min<int32_t>(count, 14); ++i) {
      const uint16_t offset = Word(settings_, kTable + 4 * static_cast<size_t>(i));
      const uint16_t size = Word(settings_, kTable + 4 * static_cast<size_t>(i) + 2);
      // Skips entries that would touch block 0, make size - 4 negative or run beyond the memory.
      if (offset < kBlockSize || size < 4 || offset + size > kSettingsSize) continue;
      std::fill_n(settings_.begin() + offset, size - 4, 0);
    }
    trace_.Note("the new firmware starts with its settings reset: regions cleared");
  }
  // The layout is written after the clearing, so a cleared region cannot wipe it.
  if (config_.layoutAfterUpdate) {
    settings_[kTable + 60] = static_cast<uint8_t>(*config_.layoutAfterUpdate);
    settings_[kTable + 61] = static_cast<uint8_t>(*config_.layoutAfterUpdate >> 8);
    trace_.Note("the new firmware brings settings layout " +
                std::to_string(*config_.layoutAfterUpdate));
  }
}

// Empty until a row has been programmed. Rows below the end that were never programmed appear as
// 0xFF.
std::vector<uint8_t> Bootloader::FlashDump() const {
  return std::vector<uint8_t>(flash_.begin(), flash_.begin() + programmedEnd_);
}

}  // namespace corvane::sim
