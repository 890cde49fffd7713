#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "link/tsl_rs_base.h"

namespace corvane {

enum class FrameDirection { Sent, Received };

// The largest image the generic loaders can address: loader B's 24-bit block addresses count
// 1024 per block of 1536 bytes. A larger file is not read at all.
inline constexpr uint64_t kMaxLoaderFileSize = (uint64_t{1} << 24) / 1024 * 1536;

// The serial transport: sends the sealed request, receives the reply byte by byte under a
// first-byte and an inter-byte time-out, checks it, repeats a failed exchange, and reports
// every failure as a LinkError. Serves RS232 (PortType 0), RS422 / RS485 without echo (1),
// and RS485 with the request's echo (2). While it waits it lets the host process messages.
class TSL_RS : public TSL_RS_Base {
 public:
  static constexpr uint8_t kRS232 = 0;
  static constexpr uint8_t kRS422 = 1;
  static constexpr uint8_t kRS485Echo = 2;

  explicit TSL_RS(LinkServices services, MenuItem* menuHost = nullptr,
                  MenuItem* secondMenuHost = nullptr);

  void PutChar(uint8_t value) override { PutByte(value); }
  uint8_t GetChar() override { return GetByte(); }
  std::string GetString() override;
  void BeginRequest(uint8_t address, uint8_t command) override;
  void Transact() override;
  void TransactOnce() override;
  void SendCommand(uint8_t address, uint8_t command) override;
  int32_t DetectAddress() override;
  void LoadFirmwareA(const std::string& fileName, bool checkType, double clockFrequency,
                     uint16_t expectedType) override;
  void LoadFirmwareB(const std::string& fileName, bool checkType, uint16_t expectedType,
                     uint8_t expectedRevision) override;

  virtual void ReceiveFrame();
  virtual void SendFrame();
  virtual void ExchangeFrame();

  void SetPortType(uint8_t type);
  // Index of the command byte in a frame: 4 in the long form, 2 in the short form.
  int32_t CommandIndex() const { return ShortFrame ? 2 : 4; }
  // Milliseconds the first reply byte may take for the current request.
  uint64_t FirstByteBudget() const;

  // Sees every frame written and every frame (or part of one) read, for traces.
  std::function<void(FrameDirection, std::span<const uint8_t>)> FrameObserver;

  uint8_t PortType = kRS232;
  bool ShortFrame = false;
  uint16_t InterByteTimeout = 200;
  uint16_t ReplyTimeout = 1000;

 private:
  void Exchange(int attempts, uint32_t pauseBefore);
  bool ReadReplyByte(int32_t index);
  // Waits until a byte is readable or the clock passes `deadline`, at most `slice` ms.
  void WaitForByte(uint64_t deadline, uint32_t slice);
  void ObserveReply(int32_t received);
};

}  // namespace corvane
