#include "link/tsl_rs.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "base/host.h"
#include "base/texts.h"
#include "link/link_error.h"
#include "platform/clock.h"
#include "platform/priority.h"

namespace corvane {
namespace {

constexpr uint32_t kAttemptPauseMs = 50;
constexpr uint32_t kBusPauseTransact = 2;
constexpr uint32_t kBusPauseTransactOnce = 20;
// While the first byte of a reply is awaited, pending messages run between slices of the
// wait. The first slice covers the time a device normally takes to answer, so that an exchange
// usually waits once: a wait shorter than the system's timer tick costs a timer of its own to
// set and to cancel, and with a slice of 1 ms that came to a fifth of the line's own round
// trip. A device that takes longer is then waited for in 1 ms slices, as the messages ran
// between the 1 ms sleeps of the receiver this one replaces.
constexpr uint32_t kFirstReplySliceMs = 10;
constexpr uint32_t kReplySliceMs = 1;
// Between the bytes of a reply the wait is cut into slices this long, so that pending
// messages still run while a slow device sends.
constexpr uint32_t kInterByteSliceMs = 5;
// A device sends a frame in one burst: once bytes have been read away before a retry, the
// line counts as quiet again after this long without one, and the retry goes out.
constexpr uint64_t kRetryQuietMs = 20;
constexpr uint64_t kRetryDrainLimitMs = 1000;
// How long an answer that did not come in time is still waited for before another request
// goes out: at least this long, or three reply time-outs.
constexpr uint64_t kLateAnswerMs = 1000;
constexpr uint64_t kLateAnswerBudgets = 3;

}  // namespace

TSL_RS::TSL_RS(LinkServices services, MenuItem* menuHost, MenuItem* secondMenuHost)
    : TSL_RS_Base(services, menuHost, secondMenuHost) {
  BaudRate = 115200;
  ByteSize = 8;
  Parity = 0;
  StopBits = 2;
  DeviceName = std::string(text::kLinkDeviceName);
  ShowInMenuHost = true;
  ShowInSecondMenuHost = false;
  AddMenuItems();
  if (MenuHost) {
    AddSubItem(std::string(text::kPortNumberMenu), "(None)", 10000, [this] { SelectPort(); });
  }
  ReplyTimeout = 1000;
  InterByteTimeout = 200;
  SettingsSection = "RS232";
  ShortFrame = false;
}

void TSL_RS::ClosePort() {
  owedAnswers_.clear();
  frameLeft_ = 0;
  lastAnswered_ = true;
  // The next port may hold another device, which answers at a pace of its own.
  replyTimes_.clear();
  TSL_RS_Base::ClosePort();
}

void TSL_RS::SetPortType(uint8_t type) {
  PortType = type <= kRS485Echo ? type : kRS232;
}

std::string TSL_RS::GetString() {
  std::string text;
  // A reply without a terminating zero ends at the frame's end.
  while (ReplyCursor >= 0 && ReplyCursor < ReplyBuffer[0]) {
    const uint8_t byte = GetByte();
    if (byte == 0) break;
    text.push_back(static_cast<char>(byte));
  }
  return text;
}

void TSL_RS::BeginRequest(uint8_t address, uint8_t command) {
  replyPayloadNeeded_ = 0;
  BeginFrame();
  PutByte(address);
  if (!ShortFrame) PutWord(1);
  PutByte(command);
}

void TSL_RS::SendCommand(uint8_t address, uint8_t command) {
  BeginRequest(address, command);
  Transact();
}

uint64_t TSL_RS::FirstByteBudget() const {
  double lineTime = 0;
  if (BaudRate > 0) lineTime = std::nearbyint(9600.0 / BaudRate * RequestLength);  // half to even
  return ReplyTimeout + static_cast<uint64_t>(std::max(0.0, lineTime));
}

void TSL_RS::SendFrame() {
  Priority& priority = services_.priority;
  if (PortType == kRS485Echo) {
    SetRTS();
    priority.Raise();
  }
  const size_t length = RequestBuffer[0] == 0 ? 256 : RequestBuffer[0];
  // Input first, then output. The input is read away rather than purged, at the cost of one
  // system call as a purge: an answer found waiting is one no request was waiting for, and
  // says that an exchange before may have taken another's. The output can only hold
  // something when the last request was never answered.
  const uint64_t now = services_.clock.NowMs();
  Drain(now, now, [](uint64_t, uint64_t) { return true; });
  if (Handle && !lastAnswered_) Handle->PurgeOutput();
  if (Handle) Handle->Write(RequestBuffer.data(), length);
  if (FrameObserver) FrameObserver(FrameDirection::Sent, std::span(RequestBuffer.data(), length));
  if (PortType == kRS485Echo) {
    // The echo is the request coming back, not an answer to anything.
    readingEcho_ = true;
    try {
      ReceiveFrame();
    } catch (const Error&) {
      // The echo only proves the bus turned around; its failure is not the device's.
    }
    readingEcho_ = false;
    ClearRTS();
    priority.Restore();
  }
  lastAnswered_ = false;
  frameLeft_ = 0;
  owedRequest_ = RequestBuffer;
  sentAt_ = services_.clock.NowMs();
  owedAnswers_.push_back(sentAt_ + std::max(kLateAnswerMs, kLateAnswerBudgets * FirstByteBudget()));
}

void TSL_RS::WaitForByte(uint64_t deadline, uint32_t slice) {
  const uint64_t now = services_.clock.NowMs();
  // Wake one millisecond past the deadline at the latest: the deadline counts as passed
  // only when the clock is beyond it.
  const uint64_t left = deadline >= now ? deadline - now + 1 : 1;
  const auto wait = static_cast<uint32_t>(std::min<uint64_t>(slice, left));
  if (Handle) {
    Handle->WaitReadable(wait);
  } else {
    services_.clock.SleepMs(wait);
  }
}

bool TSL_RS::ReadReplyByte(int32_t index) {
  if (!Handle || Handle->ReadByte(ReplyBuffer[static_cast<size_t>(index)]) != 1) return false;
  // A reply broken off is heard as much as a whole one: a careful request waits for quiet
  // after its last byte.
  heard_ = services_.clock.NowMs();
  return true;
}

void TSL_RS::ObserveReply(int32_t received) {
  if (FrameObserver && received > 0) {
    FrameObserver(FrameDirection::Received,
                  std::span(ReplyBuffer.data(), static_cast<size_t>(received)));
  }
}

void TSL_RS::ReceiveFrame() {
  Clock& clock = services_.clock;
  Host& host = services_.host;
  const uint64_t deadline = clock.NowMs() + FirstByteBudget();
  bool got = false;
  uint32_t slice = kFirstReplySliceMs;
  for (;;) {
    // The wait comes before each read rather than after an empty one: the request has only
    // just gone out, so a read at once would nearly always come back empty and cost a system
    // call per exchange. The wait ends the moment a byte is readable; the deadline is still
    // looked at only after a read that found nothing, and at least one read is always made.
    WaitForByte(deadline, slice);
    slice = kReplySliceMs;
    got = ReadReplyByte(0);
    const uint64_t now = clock.NowMs();
    host.ProcessMessages();
    if (got) answerBegan_ = now;
    if (got || now > deadline) break;
  }
  if (!readingEcho_) attemptSilent_ = !got;
  if (got && !readingEcho_) AnswerArrived();
  const int32_t minimum = ShortFrame ? 4 : 6;
  if (!got || ReplyBuffer[0] < minimum) {
    ObserveReply(got ? 1 : 0);
    throw LinkError(std::string(text::kNoLink));
  }
  const int32_t length = ReplyBuffer[0];
  for (int32_t i = 1; i < length; ++i) {
    const uint64_t byteDeadline = clock.NowMs() + InterByteTimeout;
    for (;;) {
      host.ProcessMessages();
      got = ReadReplyByte(i);
      const uint64_t now = clock.NowMs();
      if (got || now > byteDeadline) break;
      WaitForByte(byteDeadline, kInterByteSliceMs);
    }
    if (!got) {
      ObserveReply(i);
      throw LinkError(std::string(text::kInterByteTimeout));
    }
  }
  ObserveReply(length);
  if (!CheckReply()) throw LinkError(std::string(text::kExchangeError) + "(0)");
}

void TSL_RS::ExchangeFrame() {
  SendFrame();
  ReceiveFrame();
  const int32_t h = CommandIndex();
  bool headerAllZero = true;
  for (int32_t i = 1; i < h; ++i)
    headerAllZero = headerAllZero && ReplyBuffer[static_cast<size_t>(i)] == 0;
  if (headerAllZero) {
    throw LinkError(std::string(text::kExchangeError) + "(" + std::to_string(h) + ")");
  }
  if (ReplyBuffer[static_cast<size_t>(h)] == 255) throw LinkError(std::string(text::kBusy));
  // A reply too short for the fields its request is answered with is no answer to it: most
  // likely the late answer to another request. Its number is the index of the first payload
  // byte, as the header's is that of the command byte.
  const int32_t payloadStart = h + 1;
  if (ReplyBuffer[0] - payloadStart - 1 < replyPayloadNeeded_) {
    throw LinkError(std::string(text::kExchangeError) + "(" + std::to_string(payloadStart) + ")");
  }
}

void TSL_RS::AnswerArrived() {
  ForgetOverdueAnswers(services_.clock.NowMs());
  if (!owedAnswers_.empty()) owedAnswers_.pop_front();
}

void TSL_RS::ForgetOverdueAnswers(uint64_t now) {
  while (!owedAnswers_.empty() && owedAnswers_.front() <= now) owedAnswers_.pop_front();
}

bool TSL_RS::SameAsOwedRequest() const {
  const size_t length = RequestBuffer[0] == 0 ? 256 : RequestBuffer[0];
  return std::equal(RequestBuffer.begin(), RequestBuffer.begin() + static_cast<long>(length),
                    owedRequest_.begin());
}

void TSL_RS::Drain(uint64_t deadline, uint64_t heardBefore,
                   const std::function<bool(uint64_t now, uint64_t heard)>& done) {
  if (!Handle) return;
  Clock& clock = services_.clock;
  const int32_t minimum = ShortFrame ? 4 : 6;
  uint64_t heard = heardBefore;
  bool unexplained = false;
  std::array<uint8_t, kBufferSize> discarded;
  size_t count = 0;
  auto flush = [&] {
    if (FrameObserver && count > 0) {
      FrameObserver(FrameDirection::Discarded, std::span(discarded.data(), count));
    }
    count = 0;
  };
  for (;;) {
    uint8_t byte = 0;
    while (Handle->ReadByte(byte) == 1) {
      heard = clock.NowMs();
      discarded[count++] = byte;
      if (count == discarded.size()) flush();
      // Whole frames are told apart by their length bytes; a byte that cannot begin one is
      // no answer at all.
      if (frameLeft_ > 0) {
        --frameLeft_;
      } else if (byte >= minimum) {
        // An answer begins: one that is owed, or one nobody waits for.
        frameLeft_ = byte - 1u;
        ForgetOverdueAnswers(heard);
        if (owedAnswers_.empty()) {
          unexplained = true;
        } else {
          owedAnswers_.pop_front();
        }
      } else {
        unexplained = true;
      }
    }
    const uint64_t now = clock.NowMs();
    if (done(now, heard) || now >= deadline) break;
    Handle->WaitReadable(
        static_cast<uint32_t>(std::min<uint64_t>(deadline - now, kInterByteSliceMs)));
    services_.host.ProcessMessages();
  }
  flush();
  if (unexplained) ++irregularities_;
  if (heard > heard_) heard_ = heard;
}

uint64_t TSL_RS::QuietMs() const {
  const uint64_t budget = FirstByteBudget();
  const auto times = replyTimes_.find(owedRequest_[static_cast<size_t>(CommandIndex())]);
  if (times == replyTimes_.end() || times->second.count == 0) return budget;
  // The typical time, not the longest: on a busy machine one answer now and then comes
  // hundreds of milliseconds late, and every later wait would grow with it.
  ReplyTimes kept = times->second;
  const auto end = kept.ms.begin() + static_cast<std::ptrdiff_t>(kept.count);
  const auto middle = kept.ms.begin() + static_cast<std::ptrdiff_t>(kept.count / 2);
  std::nth_element(kept.ms.begin(), middle, end);
  return std::min(budget, std::max(kQuietFloorMs, kQuietReplyMultiple * *middle));
}

void TSL_RS::RecordReplyTime() {
  ReplyTimes& kept = replyTimes_[owedRequest_[static_cast<size_t>(CommandIndex())]];
  const uint64_t took = answerBegan_ > sentAt_ ? answerBegan_ - sentAt_ : 0;
  kept.ms[kept.next] =
      static_cast<uint32_t>(std::min<uint64_t>(took, std::numeric_limits<uint32_t>::max()));
  kept.next = (kept.next + 1) % ReplyTimes::kKept;
  kept.count = std::min(kept.count + 1, ReplyTimes::kKept);
}

void TSL_RS::NoteQuietProof(uint64_t irregularities) {
  ++quietProofs_;
  irregularitiesAtProof_ = irregularities;
}

bool TSL_RS::AwaitQuietLine() {
  Clock& clock = services_.clock;
  const uint64_t now = clock.NowMs();
  ForgetOverdueAnswers(now);
  const uint64_t quiet = QuietMs();
  const uint64_t owedUntil = owedAnswers_.empty() ? now : owedAnswers_.back();
  bool quietSeen = false;
  Drain(owedUntil + kLateAnswerBudgets * quiet + InterByteTimeout, heard_,
        [this, quiet, &quietSeen](uint64_t at, uint64_t heard) {
          ForgetOverdueAnswers(at);
          quietSeen = owedAnswers_.empty() && frameLeft_ == 0 && at >= heard + quiet;
          return quietSeen;
        });
  if (quietSeen) NoteQuietProof(irregularities_);
  return quietSeen;
}

void TSL_RS::PrepareLine() {
  Clock& clock = services_.clock;
  ForgetOverdueAnswers(clock.NowMs());
  // A request sent again as it was may take the late answer to an earlier attempt: that is
  // as good an answer to it. Another request waits for those answers first.
  if (!owedAnswers_.empty() && !SameAsOwedRequest()) {
    Drain(owedAnswers_.back(), heard_,
          [this](uint64_t, uint64_t) { return owedAnswers_.empty() && frameLeft_ == 0; });
    owedAnswers_.clear();
  }
  if (careful_) {
    const uint64_t quiet = QuietMs();
    Drain(clock.NowMs() + kLateAnswerBudgets * quiet + InterByteTimeout, heard_,
          [quiet](uint64_t now, uint64_t heard) { return now >= heard + quiet; });
  }
}

void TSL_RS::SettleLine(uint32_t ms) {
  // What arrives meanwhile is an irregularity already; the wait need not grow with it.
  const uint64_t now = services_.clock.NowMs();
  Drain(now + ms, now, [](uint64_t, uint64_t) { return false; });
}

void TSL_RS::Exchange(int attempts, uint32_t pauseBefore) {
  Clock& clock = services_.clock;
  FinishFrame();
  PrepareLine();
  if (PortType != kRS232) clock.SleepMs(pauseBefore);
  bool proven = false;
  for (int attempt = 1;; ++attempt) {
    attemptSilent_ = false;
    try {
      ExchangeFrame();
      lastAnswered_ = true;
      // A retry's answer may be the late one of the attempt before; only a first attempt's
      // time is the device's own pace.
      if (attempt == 1) RecordReplyTime();
      ReplyCursor = ShortFrame ? 3 : 5;
      return;
    } catch (const Error&) {
      // Not a byte for a whole reply budget: nothing sent before this attempt was still
      // answering. Later silent attempts of the same request prove no more than the first.
      if (attemptSilent_ && !proven) {
        NoteQuietProof(irregularities_);
        proven = true;
      }
      ++irregularities_;
      if (attempt >= attempts) throw;
    }
    clock.SleepMs(kAttemptPauseMs);
    // The attempt may have timed out just before its answer: what has come meanwhile is read
    // away, and a frame still arriving is read to its end (or until the line has been quiet
    // for a moment), so that the retry starts on a quiet line. A quiet line costs nothing.
    Drain(clock.NowMs() + kRetryDrainLimitMs, 0, [this](uint64_t now, uint64_t heard) {
      return frameLeft_ == 0 || now >= heard + kRetryQuietMs;
    });
  }
}

void TSL_RS::Transact() {
  Exchange(3, kBusPauseTransact);
}

void TSL_RS::TransactOnce() {
  Exchange(1, kBusPauseTransactOnce);
}

int32_t TSL_RS::DetectAddress() {
  if (!Opened) return -1;
  if (PortType != kRS232 && !services_.host.AskYesNo(std::string(text::kOnlyOneDevice))) {
    return -1;
  }
  replyPayloadNeeded_ = 0;
  BeginFrame();
  PutByte(0);
  if (!ShortFrame) {
    PutByte(0);
    PutByte(0);
  }
  PutByte(0);
  Transact();
  return ReplyBuffer[1];
}

}  // namespace corvane
