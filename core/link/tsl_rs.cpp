#include "link/tsl_rs.h"

#include <algorithm>
#include <cmath>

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

void TSL_RS::SetPortType(uint8_t type) {
  PortType = type <= kRS485Echo ? type : kRS232;
}

std::string TSL_RS::GetString() {
  std::string text;
  // A reply without a terminating zero ends at the buffer's end.
  while (ReplyCursor >= 0 && ReplyCursor < kBufferSize) {
    const uint8_t byte = GetByte();
    if (byte == 0) break;
    text.push_back(static_cast<char>(byte));
  }
  return text;
}

void TSL_RS::BeginRequest(uint8_t address, uint8_t command) {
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
  // Input first, then output; one system call where the port can do both at once.
  if (Handle) Handle->PurgeInputAndOutput();
  if (Handle) Handle->Write(RequestBuffer.data(), length);
  if (FrameObserver) FrameObserver(FrameDirection::Sent, std::span(RequestBuffer.data(), length));
  if (PortType == kRS485Echo) {
    try {
      ReceiveFrame();
    } catch (const Error&) {
      // The echo only proves the bus turned around; its failure is not the device's.
    }
    ClearRTS();
    priority.Restore();
  }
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
  return Handle && Handle->ReadByte(ReplyBuffer[static_cast<size_t>(index)]) == 1;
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
    if (got || now > deadline) break;
  }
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
}

void TSL_RS::Exchange(int attempts, uint32_t pauseBefore) {
  FinishFrame();
  if (PortType != kRS232) services_.clock.SleepMs(pauseBefore);
  for (int attempt = 1;; ++attempt) {
    try {
      ExchangeFrame();
      ReplyCursor = ShortFrame ? 3 : 5;
      return;
    } catch (const Error&) {
      if (attempt >= attempts) throw;
    }
    services_.clock.SleepMs(kAttemptPauseMs);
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
