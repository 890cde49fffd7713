#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "device/device_model.h"
#include "device/trace.h"

namespace corvane::sim {

// A device of the family whose bootloader is one of the generic loaders: A on address 240
// (geometry by its microcontroller's type code), B on address 241 (1536-byte blocks of which
// the device counts 1024 address units each, a revision byte and six bytes of its own).
// It takes data packets into a block buffer and programs the buffer at the address that
// command 20 names.
struct GenericLoaderConfig {
  bool isB = false;
  uint16_t typeCode = 663;
  uint8_t revisionByte = 0;            // B: the revision is its upper four bits
  std::array<uint8_t, 6> keptBytes{};  // B: what the device keeps of its own
};

class GenericLoader final : public DeviceModel {
 public:
  static constexpr uint8_t kAddressA = 240;
  static constexpr uint8_t kAddressB = 241;

  GenericLoader(GenericLoaderConfig config, SimTrace& trace);

  uint8_t Address() const override { return config_.isB ? kAddressB : kAddressA; }
  std::optional<Answer> Handle(uint8_t command, std::span<const uint8_t> payload) override;
  // From byte 0 up to the highest programmed byte; what was never programmed is 0xFF.
  std::vector<uint8_t> FlashDump() const override;

  size_t BlockSize() const { return blockSize_; }
  size_t PacketSize() const { return packetSize_; }
  // The block address of each command 20, in order.
  const std::vector<uint32_t>& ProgrammedAddresses() const { return programmed_; }
  int EraseCount() const { return erases_; }
  int FinishCount() const { return finishes_; }

 private:
  std::optional<Answer> Packet(std::span<const uint8_t> payload);
  std::optional<Answer> Program(uint32_t address);

  GenericLoaderConfig config_;
  SimTrace& trace_;
  size_t blockSize_;
  size_t packetSize_;
  size_t flashSize_;
  std::vector<uint8_t> blockBuffer_;
  std::vector<bool> packetsLoaded_;
  std::map<size_t, std::vector<uint8_t>> flash_;  // byte offset -> programmed block
  std::vector<uint32_t> programmed_;
  int erases_ = 0;
  int finishes_ = 0;
};

}  // namespace corvane::sim
