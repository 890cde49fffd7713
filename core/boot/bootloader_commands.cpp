/*
 * Turns each bootloader operation into one request and reply on the caller's link. Payload fields
 * are put in wire order before Transact, and reply fields are taken from the link's cursor
 * afterwards, so a reply must be read before the next exchange. A LinkError from an exchange
 * passes to the caller, except on reset.
 */
#include "boot/bootloader_commands.h"

#include <string>

#include "base/texts.h"
#include "link/link_error.h"
#include "link/tsl_rs.h"

namespace corvane {
namespace {

// What the replies carry that their callers read.
constexpr int32_t kConnectReplyBytes = 3;     // type u8, version u16
constexpr int32_t kProgramRowReplyBytes = 1;  // status u8

}  // namespace

void SendConnect(TSL_RS& link) {
  link.BeginRequest(BootloaderAddress, cmdConnect);
  link.ExpectReplyPayload(kConnectReplyBytes);
  link.Transact();
}

DeviceIdentity ReadConnectReply(TSL_RS& link) {
  DeviceIdentity identity;
  // The byte must be taken before the word: together they use up the three bytes SendConnect
  // required.
  identity.type = link.GetByte();
  identity.version = link.GetWord();
  return identity;
}

void SendErasePage(TSL_RS& link, uint32_t physicalAddress) {
  link.BeginRequest(BootloaderAddress, cmdErasePage);
  // The cast only changes the signedness PutLong takes; the 32 address bits stay the same.
  link.PutLong(static_cast<int32_t>(physicalAddress));
  link.Transact();
}

void SendLoadChunk(TSL_RS& link, uint8_t number, std::span<const uint8_t, ChunkSize> bytes) {
  link.BeginRequest(BootloaderAddress, cmdLoadChunk);
  link.PutByte(number);
  for (uint8_t b : bytes) link.PutByte(b);
  link.Transact();
}

void SendProgramRow(TSL_RS& link, uint32_t physicalAddress) {
  link.BeginRequest(BootloaderAddress, cmdProgramRow);
  link.PutLong(static_cast<int32_t>(physicalAddress));
  link.ExpectReplyPayload(kProgramRowReplyBytes);
  link.Transact();
  // A refused row surfaces as the same exception type as a failed exchange, so callers can tell
  // them apart only by the text.
  switch (link.GetByte()) {
    case 1:
      throw LinkError(std::string(text::kAddressingFault1));
    case 2:
      throw LinkError(std::string(text::kAddressingFault2));
    case 3:
      throw LinkError(std::string(text::kWriteFault));
    default:
      break;
  }
}

void SendReadBlock(TSL_RS& link, uint16_t block, uint32_t bytesRead) {
  link.BeginRequest(BootloaderAddress, cmdReadBlock);
  link.PutWord(block);
  // The length is not sent to the device; it only sets how much reply the link must insist on.
  link.ExpectReplyPayload(static_cast<int32_t>(bytesRead));
  link.Transact();
}

std::array<uint8_t, SettingsBlockSize> ReadBlock(TSL_RS& link, uint16_t block) {
  SendReadBlock(link, block);
  std::array<uint8_t, SettingsBlockSize> bytes{};
  // Relies on the default `bytesRead` of SendReadBlock, which equals this array's size.
  for (auto& b : bytes) b = link.GetByte();
  return bytes;
}

void SendPutBuffer(TSL_RS& link, uint16_t index, std::span<const uint8_t> bytes) {
  link.BeginRequest(BootloaderAddress, cmdPutBuffer);
  link.PutWord(index);
  link.PutWord(static_cast<uint16_t>(bytes.size()));
  for (uint8_t b : bytes) link.PutByte(b);
  link.Transact();
}

void SendPrepareRegion(TSL_RS& link, uint16_t offset, uint16_t length) {
  link.BeginRequest(BootloaderAddress, cmdPrepareRegion);
  link.PutWord(offset);
  link.PutWord(length);
  link.Transact();
}

void SendStoreRegion(TSL_RS& link, uint16_t offset, uint16_t length) {
  link.BeginRequest(BootloaderAddress, cmdStoreRegion);
  link.PutWord(offset);
  link.PutWord(length);
  link.Transact();
}

void SendReset(TSL_RS& link) {
  link.BeginRequest(BootloaderAddress, cmdReset);
  // Only LinkError is absorbed, so a normal return does not prove that the device restarted.
  try {
    link.Transact();
  } catch (const LinkError&) {
    // The device restarts on this command and may well not answer it.
  }
}

}  // namespace corvane
