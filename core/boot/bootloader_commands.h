#pragma once

// The device bootloader's commands. Each is sent on the link object as BeginRequest, the
// payload, Transact, then the reply fields in order. None of them sets ReplyTimeout: the value
// depends on the procedure, so the caller sets it first (the constants below).
#include <array>
#include <cstdint>
#include <span>

namespace corvane {

class TSL_RS;

inline constexpr uint8_t BootloaderAddress = 253;

enum BootloaderCommand : uint8_t {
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

// Flash geometry: pages are erased, rows programmed, chunks loaded into the row buffer.
inline constexpr uint32_t FlashPageSize = 16384;
inline constexpr uint32_t FlashRowSize = 2048;
inline constexpr uint32_t ChunkSize = 32;
inline constexpr uint32_t RowsPerPage = FlashPageSize / FlashRowSize;  // 8
inline constexpr uint32_t ChunksPerRow = FlashRowSize / ChunkSize;     // 64

// Settings memory is read in blocks and written through pieces of this size.
inline constexpr uint32_t SettingsBlockSize = 32;

// ReplyTimeout (ms) the callers set before each command.
inline constexpr uint16_t kConnectReplyTimeout = 100;        // cmdConnect, and what it leaves
inline constexpr uint16_t kEraseReplyTimeout = 800;          // cmdErasePage
inline constexpr uint16_t kLoadChunkReplyTimeout = 500;      // cmdLoadChunk
inline constexpr uint16_t kProgramRowReplyTimeout = 800;     // cmdProgramRow
inline constexpr uint16_t kEndSequenceReplyTimeout = 500;    // the firmware update's closing steps
inline constexpr uint16_t kRestoreWriteReplyTimeout = 2000;  // the settings restore's writes

// What cmdConnect answers.
struct DeviceIdentity {
  uint8_t type = 0;
  uint16_t version = 0;
  friend bool operator==(const DeviceIdentity&, const DeviceIdentity&) = default;
};

// The address the device's flash controller uses for image byte `offset` of an image based at
// the KSEG0 address `base`: the top bit inverted, modulo 2^32 (0x9D000000 -> 0x1D000000).
constexpr uint32_t PhysicalAddress(uint32_t base, uint64_t offset) {
  return static_cast<uint32_t>(base + offset + 0x80000000u);
}

// cmdConnect. The reply stays readable (ReadConnectReply) until the next exchange.
void SendConnect(TSL_RS& link);
// Reads the device type and version from the reply cursor that cmdConnect left.
DeviceIdentity ReadConnectReply(TSL_RS& link);

// cmdErasePage(physical page address).
void SendErasePage(TSL_RS& link, uint32_t physicalAddress);
// cmdLoadChunk(number, the chunk's 32 bytes).
void SendLoadChunk(TSL_RS& link, uint8_t number, std::span<const uint8_t, ChunkSize> bytes);
// cmdProgramRow(physical row address). Status 1, 2 and 3 are raised as LinkError with the
// product's texts; every other status means the row was written.
void SendProgramRow(TSL_RS& link, uint32_t physicalAddress);

// cmdReadBlock(block). The reply's data bytes start at the reply cursor; the caller reads the
// first `bytesRead` of them with GetByte (a reply with fewer is refused), or uses ReadBlock.
void SendReadBlock(TSL_RS& link, uint16_t block, uint32_t bytesRead = SettingsBlockSize);
// cmdReadBlock(block) and the reply's 32 data bytes, in reply order.
std::array<uint8_t, SettingsBlockSize> ReadBlock(TSL_RS& link, uint16_t block);
// cmdPutBuffer(index, count, bytes): 1 to 32 bytes, the count taken from `bytes`.
void SendPutBuffer(TSL_RS& link, uint16_t index, std::span<const uint8_t> bytes);
// cmdPrepareRegion(offset, length).
void SendPrepareRegion(TSL_RS& link, uint16_t offset, uint16_t length);
// cmdStoreRegion(offset, length).
void SendStoreRegion(TSL_RS& link, uint16_t offset, uint16_t length);
// cmdReset. The device restarts; any failure of this exchange is swallowed.
void SendReset(TSL_RS& link);

}  // namespace corvane
