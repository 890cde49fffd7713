#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "link/tsl_rs_base.h"

namespace corvane {

// Discarded: bytes read away before a request, so that a late answer to an earlier request
// is never taken for the answer to this one.
enum class FrameDirection { Sent, Received, Discarded };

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

  // The payload bytes the reply to the request being built must carry: the fields its caller
  // reads. BeginRequest sets none; a command that reads fields names them before Transact. A
  // shorter reply is refused like a damaged one (and retried), so that no field is ever read
  // from outside the frame.
  void ExpectReplyPayload(int32_t bytes) { replyPayloadNeeded_ = bytes; }
  // Exchange attempts that have failed since the link object was made. A reply names no
  // request, and one that comes after its time-out may be taken for a later request's: data
  // read while this count grew are confirmed by reading them again (see ReadConfirmed users).
  uint64_t FailedAttempts() const { return failedAttempts_; }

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
  // Called after a failed attempt: the answer to the request may still come.
  void NoteFailedAttempt();
  // Before a request that is not the one whose attempt failed, waits until the line has been
  // quiet for that request's reply time-out (bounded), reading away what comes: a second,
  // late answer to it must not be taken for this request's.
  void DrainBeforeNewRequest();
  // Reads away what has arrived, and while bytes keep coming, until the line has been quiet
  // for `quietMs` (measured from `quietSince` at the earliest) or `limitMs` have passed.
  void Drain(uint64_t quietSince, uint64_t quietMs, uint64_t limitMs);
  bool SameAsFailedRequest() const;
  bool ReadReplyByte(int32_t index);
  // Waits until a byte is readable or the clock passes `deadline`, at most `slice` ms.
  void WaitForByte(uint64_t deadline, uint32_t slice);
  void ObserveReply(int32_t received);

  int32_t replyPayloadNeeded_ = 0;
  uint64_t failedAttempts_ = 0;
  // Set by a failed attempt, cleared by the drain: the request that failed, its reply
  // time-out, and the moment the line was last heard (or the attempt ended).
  bool drainPending_ = false;
  std::array<uint8_t, kBufferSize> failedRequest_{};
  uint64_t failedBudgetMs_ = 0;
  uint64_t quietSince_ = 0;
};

}  // namespace corvane
