/*
 * Plays both generic loaders behind one command handler; they differ in geometry, identity reply
 * and block addressing, and only A can erase. Handle checks the payload length and dispatches:
 * Packet fills a buffer of one block, Program copies that buffer into a sparse map of blocks, and
 * FlashDump flattens the map into an image. A wrong length or unknown command gets no reply,
 * whereas a refused packet or address is still answered with an empty Answer; in both cases the
 * trace says why.
 */
#include "device/generic_loader.h"

#include <string>

namespace corvane::sim {
namespace {

constexpr uint8_t kCmdIdentify = 1;
constexpr uint8_t kCmdErase = 2;
constexpr uint8_t kCmdFinish = 6;
constexpr uint8_t kCmdPacket = 10;
constexpr uint8_t kCmdProgram = 20;

// Sizes are in bytes. packetSize must divide blockSize, since their quotient is the number of
// packets a block takes.
struct GeometryA {
  uint16_t typeCode;
  size_t blockSize;
  size_t packetSize;
  size_t flashSize;
};
constexpr GeometryA kGeometryA[] = {
    {663, 256, 128, 126976}, {664, 256, 128, 258048}, {916, 128, 128, 15360},
    {1172, 128, 128, 15360}, {2195, 64, 64, 7168},    {7829, 128, 128, 31744},
};
// A type code that no host knows still belongs to some chip; it gets the largest geometry.
constexpr GeometryA kUnknownA = {0, 256, 128, 258048};

constexpr size_t kBlockSizeB = 1536;
constexpr size_t kPacketSizeB = 128;
// A unit is thus 1.5 bytes: 24 address bits reach 16384 blocks, or 25165824 bytes of flash.
constexpr uint32_t kAddressUnitsPerBlockB = 1024;
// Command 20 carries 24 address bits.
constexpr size_t kFlashSizeB = (size_t{1} << 24) / kAddressUnitsPerBlockB * kBlockSizeB;

}  // namespace

GenericLoader::GenericLoader(GenericLoaderConfig config, SimTrace& trace)
    : config_(config), trace_(trace) {
  if (config_.isB) {
    blockSize_ = kBlockSizeB;
    packetSize_ = kPacketSizeB;
    flashSize_ = kFlashSizeB;
  } else {
    GeometryA geometry = kUnknownA;
    for (const auto& g : kGeometryA) {
      if (g.typeCode == config_.typeCode) geometry = g;
    }
    blockSize_ = geometry.blockSize;
    packetSize_ = geometry.packetSize;
    flashSize_ = geometry.flashSize;
  }
  // A place in the buffer that no packet has filled yet is programmed as 0xFF.
  blockBuffer_.assign(blockSize_, 0xFF);
  packetsLoaded_.assign(blockSize_ / packetSize_, false);
}

std::optional<Answer> GenericLoader::Handle(uint8_t command, std::span<const uint8_t> payload) {
  const std::string name = "command " + std::to_string(command);
  auto expect = [&](size_t length) {
    if (payload.size() == length) return true;
    trace_.Note("no reply: " + name + " carries " + std::to_string(payload.size()) +
                " payload bytes, expects " + std::to_string(length));
    return false;
  };
  switch (command) {
    case kCmdIdentify: {
      if (!expect(0)) return std::nullopt;
      // Type code 663 is 2 * 256 + 151, so A answers 0, 151, 2; B starts with the type code and
      // has no leading 0.
      const uint8_t low = static_cast<uint8_t>(config_.typeCode);
      const uint8_t high = static_cast<uint8_t>(config_.typeCode >> 8);
      if (!config_.isB) return Answer{{0, low, high}};
      const auto& kept = config_.keptBytes;
      Answer answer{{low, high, 0, 0, config_.revisionByte, 0, kept[0], kept[1], kept[2], kept[3],
                     kept[4], kept[5]}};
      return answer;
    }
    case kCmdErase:
      // Leaves the switch for the note at the end, so B treats erase like an unknown command.
      if (config_.isB) break;
      if (!expect(0)) return std::nullopt;
      // Only the flash is emptied; packets already loaded stay in the buffer and can still be
      // programmed.
      flash_.clear();
      ++erases_;
      return Answer{};
    case kCmdPacket:
      if (!expect(1 + packetSize_)) return std::nullopt;
      return Packet(payload);
    case kCmdProgram:
      if (!expect(3)) return std::nullopt;
      return Program(Word(payload, 0) | static_cast<uint32_t>(payload[2]) << 16);
    case kCmdFinish:
      if (!expect(0)) return std::nullopt;
      ++finishes_;
      return Answer{};
    default:
      break;
  }
  trace_.Note("no reply: loader " + std::string(config_.isB ? "B" : "A") + " has no " + name);
  return std::nullopt;
}

std::optional<Answer> GenericLoader::Packet(std::span<const uint8_t> payload) {
  // Handle has checked the length, so the number byte and one full packet are there.
  const size_t number = payload[0];
  if (number >= packetsLoaded_.size()) {
    trace_.Note("refused: packet " + std::to_string(number) +
                " is beyond the block (packets 0 to " + std::to_string(packetsLoaded_.size() - 1) +
                "); nothing loaded");
    return Answer{};
  }
  std::copy(payload.begin() + 1, payload.end(),
            blockBuffer_.begin() + static_cast<std::ptrdiff_t>(number * packetSize_));
  packetsLoaded_[number] = true;
  return Answer{};
}

std::optional<Answer> GenericLoader::Program(uint32_t address) {
  size_t offset = address;
  if (config_.isB) {
    if (address % kAddressUnitsPerBlockB != 0) {
      trace_.Note("refused: command 20 address " + std::to_string(address) +
                  " is not on a block boundary (1024 units); nothing programmed");
      return Answer{};
    }
    // The boundary check above makes the division exact: address 2048 is block 2, at byte 3072.
    offset = address / kAddressUnitsPerBlockB * kBlockSizeB;
  } else if (address % blockSize_ != 0) {
    trace_.Note("refused: command 20 address " + std::to_string(address) +
                " is not on a block boundary; nothing programmed");
    return Answer{};
  }
  // With 7168 bytes of flash and 64-byte blocks, 7104 is the last address that passes.
  if (offset + blockSize_ > flashSize_) {
    trace_.Note("refused: command 20 address " + std::to_string(address) +
                " is beyond the flash; nothing programmed");
    return Answer{};
  }
  std::string missing;
  for (size_t p = 0; p < packetsLoaded_.size(); ++p) {
    if (packetsLoaded_[p]) continue;
    if (!missing.empty()) missing += ' ';
    missing += std::to_string(p);
  }
  // Missing packets do not stop the programming. The buffer is not cleared between blocks, so
  // their places still hold what an earlier block loaded there.
  if (!missing.empty()) {
    trace_.Note("command 20 address " + std::to_string(address) +
                ": packets not loaded since the last block was programmed: " + missing);
  }
  // Replaces whatever this block held before, with or without an erase.
  flash_[offset] = blockBuffer_;
  packetsLoaded_.assign(packetsLoaded_.size(), false);
  programmed_.push_back(address);
  return Answer{};
}

std::vector<uint8_t> GenericLoader::FlashDump() const {
  if (flash_.empty()) return {};
  // The map is ordered by offset, so its last block ends the image. A single 256-byte block at
  // offset 256 gives 512 bytes, the first 256 of them 0xFF.
  const auto& last = *flash_.rbegin();
  std::vector<uint8_t> dump(last.first + last.second.size(), 0xFF);
  for (const auto& [offset, block] : flash_) {
    std::copy(block.begin(), block.end(), dump.begin() + static_cast<std::ptrdiff_t>(offset));
  }
  return dump;
}

}  // namespace corvane::sim
