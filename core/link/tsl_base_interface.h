#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "link/tsl_base_device.h"

namespace corvane {

// The request frame being built and the last reply frame received. Frames are: length byte,
// address, the 16-bit word 1 (long form only), command, payload, checksum; values are
// little-endian, and the checksum makes the byte sum of the whole frame 0 modulo 256.
// The buffers are fixed: no frame ever allocates. Reading never goes past the frame that the
// reply's length byte describes: what an earlier, longer reply left behind it is never taken
// for a field of this one.
class TSLBaseInterface : public TSLBaseDevice {
 public:
  static constexpr int32_t kBufferSize = 256;

  using TSLBaseDevice::TSLBaseDevice;

  virtual bool CheckReply();
  virtual void BeginFrame();
  virtual void FinishFrame();
  virtual void PutChar(uint8_t value) = 0;
  virtual void PutByte(uint8_t value);
  virtual void PutWord(uint16_t value);
  virtual void PutLong(int32_t value);
  virtual void PutSingle(float value);
  virtual uint8_t GetChar() = 0;
  virtual uint8_t GetByte();
  virtual uint16_t GetWord();
  virtual int32_t GetLong();
  virtual float GetSingle();
  virtual std::string GetString();
  virtual void BeginRequest(uint8_t address, uint8_t command);
  virtual void Transact() = 0;
  virtual void TransactOnce() = 0;
  virtual void SendCommand(uint8_t address, uint8_t command);
  virtual int32_t DetectAddress();
  virtual void LoadFirmwareA(const std::string& fileName, bool checkType, double clockFrequency,
                             uint16_t expectedType) = 0;
  virtual void LoadFirmwareB(const std::string& fileName, bool checkType, uint16_t expectedType,
                             uint8_t expectedRevision) = 0;

  std::array<uint8_t, kBufferSize> RequestBuffer{};
  std::array<uint8_t, kBufferSize> ReplyBuffer{};
  int32_t RequestLength = 0;
  int32_t ReplyCursor = 0;

 protected:
  // The reply byte at `index`; reads outside the frame (its length byte counts its bytes,
  // the checksum included) give 0.
  uint8_t ReplyByteAt(int32_t index) const {
    return index >= 0 && index < ReplyBuffer[0] ? ReplyBuffer[static_cast<size_t>(index)] : 0;
  }
};

// The checksum byte for `length` bytes: the two's complement of their sum.
uint8_t FrameChecksum(const uint8_t* bytes, size_t length);

}  // namespace corvane
