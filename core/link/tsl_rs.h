#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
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
  // Exchanges whose answer may have been another request's, since the link object was made:
  // attempts that failed (their answer may still come, late) and answers found on the line
  // that no request was waiting for (an answer sent twice, or one that came after its request
  // had taken another). A reply names no request, so a caller that reads data confirms them
  // by reading them again when this count grew meanwhile (see ReadBlocksConfirmed).
  uint64_t Irregularities() const { return irregularities_; }
  // While set, every request first waits until the line has been quiet for QuietMs(), so that
  // no answer still on its way is taken for its own. For the reads that confirm others; only
  // used once the line has shown an irregularity.
  void SetCareful(bool careful) { careful_ = careful; }
  // How long a quiet line shows that no answer is still on its way: a few times what this
  // device typically took lately to answer the command last sent (the median of its last
  // answers), at least kQuietFloorMs, at most the reply budget (the whole budget while no
  // answer to that command has been timed).
  uint64_t QuietMs() const;
  // Reads away what arrives until no answer is owed and the line has been quiet for
  // QuietMs(), within a bound; true when it was. Each time the line is seen quiet so, and each
  // time an attempt's whole reply budget passed without a byte, counts as a quiet proof: no
  // answer that could be taken for another's was on its way then.
  bool AwaitQuietLine();
  uint64_t QuietProofs() const { return quietProofs_; }
  // Irregularities() as it stood at the last quiet proof, before that proof's own time-out.
  uint64_t IrregularitiesAtQuietProof() const { return irregularitiesAtProof_; }
  // Reads away what arrives for `ms`: an answer that a request took in the place of another
  // one's leaves that one's answer behind, and it shows here as an irregularity. For the end of
  // a reading whose data are about to be used.
  void SettleLine(uint32_t ms);

  // Closing the port ends what the link was owed on it: answers to requests sent on it never
  // come on the next one.
  void ClosePort() override;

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

  static constexpr uint64_t kQuietFloorMs = 15;
  static constexpr uint64_t kQuietReplyMultiple = 4;

 private:
  // The times the last few answers to one command took, from the request's last byte written
  // to the answer's first byte read; only answers to a first attempt count.
  struct ReplyTimes {
    static constexpr size_t kKept = 8;
    std::array<uint32_t, kKept> ms{};
    size_t count = 0;
    size_t next = 0;
  };
  void RecordReplyTime();
  void NoteQuietProof(uint64_t irregularities);
  void Exchange(int attempts, uint32_t pauseBefore);
  // Before a request's first attempt: waits for the answers still owed to another request
  // (bounded), and in careful mode for a quiet line.
  void PrepareLine();
  // Reads away what arrives, counting the whole frames among it as owed answers, until
  // `done(now, heard)` (`heard`: when the last byte was read, else `heardBefore`) or until
  // `deadline`. What no owed answer explains is an irregularity. Traced as discarded.
  void Drain(uint64_t deadline, uint64_t heardBefore,
             const std::function<bool(uint64_t now, uint64_t heard)>& done);
  // An answer has begun to arrive: the oldest answer still owed is taken as paid.
  void AnswerArrived();
  void ForgetOverdueAnswers(uint64_t now);
  bool SameAsOwedRequest() const;
  bool ReadReplyByte(int32_t index);
  // Waits until a byte is readable or the clock passes `deadline`, at most `slice` ms.
  void WaitForByte(uint64_t deadline, uint32_t slice);
  void ObserveReply(int32_t received);

  int32_t replyPayloadNeeded_ = 0;
  uint64_t irregularities_ = 0;
  bool careful_ = false;
  // Every attempt sent is owed an answer until one begins to arrive. An attempt that timed out
  // is still owed one: a late answer may come, up to its deadline here (oldest first).
  std::deque<uint64_t> owedAnswers_;
  std::array<uint8_t, kBufferSize> owedRequest_{};  // the request last sent
  bool lastAnswered_ = true;  // the last attempt was answered: its request has left the port
  uint64_t heard_ = 0;        // when the line was last heard: the end of the last answer
  uint64_t frameLeft_ = 0;    // bytes of a frame being read away that are still to come
  bool readingEcho_ = false;
  uint64_t sentAt_ = 0;         // when the last request had been written
  uint64_t answerBegan_ = 0;    // when the first byte of the last answer taken was read
  bool attemptSilent_ = false;  // the last attempt's whole budget passed without a byte
  uint64_t quietProofs_ = 0;
  uint64_t irregularitiesAtProof_ = 0;
  std::map<uint8_t, ReplyTimes> replyTimes_;  // by command, since the port was opened
};

}  // namespace corvane
