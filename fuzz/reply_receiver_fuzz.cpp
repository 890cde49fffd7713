// A short run of requests (two to four, each its own) on a fake line whose device answers each
// request it receives as the input says: rightly, not at all, late, twice, with fewer payload
// bytes than the request reads, or with garbage, on an RS232 line, an RS422 one or an RS485
// bus that echoes the request. Whatever comes, the link keeps these rules:
// - a request that returns took a whole, well-formed frame carrying at least the payload it
//   reads, and every byte read, taken or read away, is the next one the line carried;
// - a field read from the reply is a byte of that frame, or 0 outside it, never a byte an
//   earlier, longer reply left in the buffer;
// - a request that returns anything but its own answer does so only once the link has counted
//   an irregularity, unless the line has carried a frame nobody asked for (an answer sent
//   twice, or garbage): that looks like an answer when it comes, and what shows it is the
//   answer it displaced, found later. So, once the line has been read to its end, a link that
//   counted nothing took exactly one frame per request and read nothing away: anything wrong
//   was then the device's doing, and no link could tell;
// - a request that differs from the last one goes out only when every attempt sent before has
//   had its answer begin or has been waited for as long as promised, and without delay when
//   none is owed; a careful request only on a line quiet for as long as the device has shown
//   it takes to answer (a few times its typical recent answer to the last command, never less
//   than a floor nor more than the reply budget);
// - no request waits longer than its time-outs allow (the fake clock says how long it waited).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "link/link_error.h"
#include "link/tsl_base_interface.h"
#include "link/tsl_rs.h"
#include "platform/serial_port.h"
#include "support/fake_clock.h"
#include "support/fake_port.h"
#include "support/fake_priority.h"
#include "support/scripted_host.h"

using namespace corvane;

namespace {

// The rules are about a few requests and a dozen answers at most, which about a hundred bytes
// script in every arrangement; a longer input is read as its first kMaxInput bytes, since
// libFuzzer would otherwise grow its inputs towards kilobytes that are never read.
constexpr size_t kMaxInput = 128;
constexpr size_t kAttempts = 3;  // Transact's
// What the link promises around a failed attempt: its pause, and at most this long reading
// away before the retry. A settle reads away for at most as long. Before a request on a bus
// (RS422, RS485) it pauses kBusPauseMs.
constexpr uint64_t kRetryPauseMs = 50;
constexpr uint64_t kDrainLimitMs = 1000;
constexpr uint64_t kBusPauseMs = 2;
// The answers to an attempt are waited for before a different request goes out, for at least
// this long after it, or three of its reply budgets.
constexpr uint64_t kOwedAnswerMs = 1000;
constexpr uint64_t kOwedAnswerBudgets = 3;
// As the confirmed reads settle the line after a reading.
constexpr uint32_t kConfirmSettleMs = 2;

// 340 ms: three reply budgets are longer than the second an owed answer is waited for at least.
// The link waits in slices of 1 to 5 ms of the fake clock, each a turn of its loops, so mostly
// short budgets keep inputs fast.
constexpr std::array<uint16_t, 8> kReplyTimeouts = {20, 100, 20, 20, 20, 100, 20, 340};
constexpr std::array<uint16_t, 4> kInterByteTimeouts = {200, 1, 20, 20};
constexpr std::array<uint64_t, 4> kPaces = {0, 0, 1, 3};  // ms between the bytes of a sending
constexpr std::array<uint8_t, 4> kPortTypes = {TSL_RS::kRS232, TSL_RS::kRS232, TSL_RS::kRS422,
                                               TSL_RS::kRS485Echo};
constexpr std::array<uint8_t, 4> kCommands = {1, 5, 2, 20};

// What the device does with one request it receives.
enum Answer : uint8_t { kRight, kNothing, kLate, kTwice, kShort, kGarbage, kAnswerKinds };

class Script {
 public:
  explicit Script(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint8_t Next() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }

 private:
  std::span<const uint8_t> bytes_;
  size_t at_ = 0;
};

// What the device sends at once: a frame (at most 16 bytes here) or garbage (at most 24). Kept
// in place, since under the sanitizers an allocation costs as much as a turn of an exchange.
struct Bytes {
  std::array<uint8_t, 32> data{};
  size_t size = 0;

  void Push(uint8_t byte) { data[size++] = byte; }
  std::span<const uint8_t> View() const { return {data.data(), size}; }
};

struct Request {
  uint8_t command = 0;
  uint8_t tag = 0;
  int32_t needed = 0;  // payload bytes its caller reads
  Bytes right;         // its own answer
};

Bytes Frame(bool shortFrame, uint8_t command, std::span<const uint8_t> payload) {
  Bytes frame;
  frame.Push(0);
  frame.Push(253);
  if (!shortFrame) {
    frame.Push(1);  // the word 1
    frame.Push(0);
  }
  frame.Push(command);
  for (uint8_t byte : payload) frame.Push(byte);
  frame.data[0] = static_cast<uint8_t>(frame.size + 1);
  frame.Push(FrameChecksum(frame.data.data(), frame.size));
  return frame;
}

// COM1 on the fake line, the machine's only port: all a link needs, without the refusals and
// the failure log of the fake machine's port system, whose probes cost more than a quickly
// answered request.
class OnePort final : public PortSystem {
 public:
  explicit OnePort(testing::FakeLine& line) : line_(line) {}
  bool Probe(int number) override { return number == 1; }
  std::unique_ptr<SerialPort> Open(int number) override {
    return number == 1 ? std::make_unique<testing::FakeSerialPort>(line_) : nullptr;
  }
  std::string Describe(int number) const override { return "COM" + std::to_string(number); }

 private:
  testing::FakeLine& line_;
};

// A link on COM1, opened, with the fake clock, line, host and priority it works with.
struct Bench {
  Bench() { link.OpenPort(1); }

  testing::FakeClock clock;
  testing::FakeLine line{clock};
  OnePort ports{line};
  testing::ScriptedHost host;
  testing::RecordingPriority priority;
  TSL_RS link{LinkServices{host, ports, clock, priority}};
};

class Run {
 public:
  explicit Run(std::span<const uint8_t> input) : script_(input) {
    line_.reserve(64);
    frameStarts_.reserve(16);
    owed_.reserve(16);
    taken_.reserve(32);
    const uint8_t mode = script_.Next();
    const uint8_t line = script_.Next();
    link_.ShortFrame = (mode & 1) != 0;
    requests_ = 2 + (mode >> 1 & 3) % 3;
    careful_ = (mode & 8) != 0;
    link_.ReplyTimeout = kReplyTimeouts[(mode >> 4 & 3) | (line >> 2 & 4)];
    pace_ = kPaces[mode >> 6];
    link_.InterByteTimeout = kInterByteTimeouts[line & 3];
    link_.SetPortType(kPortTypes[line >> 2 & 3]);
    busPause_ = link_.PortType == TSL_RS::kRS232 ? 0 : kBusPauseMs;
    link_.SetCareful(careful_);
    // A frame arrives at once, and the model of the answers owed holds, only without pace.
    modelHolds_ = pace_ == 0;
    link_.FrameObserver = [this](FrameDirection direction, std::span<const uint8_t> bytes) {
      Observe(direction, bytes);
    };
    bench_.line.SetResponder([this](const std::vector<uint8_t>& written,
                                    testing::FakeLine& fakeLine) { Answer(written, fakeLine); });
  }

  void Go() {
    Request previous;
    bool previousFailed = false;
    for (int k = 0; k < requests_; ++k) {
      const uint8_t spec = script_.Next();
      Request request;
      // A caller may ask again as it asked before, after a failure: a late answer to the
      // earlier attempts answers it as well, so nothing is waited for.
      const bool again = (spec & 0x80) != 0 && previousFailed;
      if (again) {
        request = previous;
      } else {
        request.command = kCommands[static_cast<size_t>(k)];
        request.tag = static_cast<uint8_t>(k << 4 | (spec >> 5 & 3));
        request.needed = spec & 7;
        Bytes payload;
        payload.size = static_cast<size_t>(request.needed + (spec >> 3 & 3));
        for (size_t i = 0; i < payload.size; ++i) {
          payload.data[i] = static_cast<uint8_t>(request.tag + 0x41 + i);
        }
        request.right = Frame(link_.ShortFrame, request.command, payload.View());
      }
      previousFailed = !Ask(request, again);
      previous = request;
    }
    Settle();
  }

 private:
  // Bytes the line carries to the link, in the order they arrive.
  struct Arriving {
    uint8_t value;
    uint64_t at;
    bool unasked;  // part of a frame nobody asked for: a second copy, or garbage
  };

  // Sends `request`; true when it returned. Checks what it took and how long it waited.
  bool Ask(const Request& request, bool again) {
    current_ = &request;
    link_.BeginRequest(253, request.command);
    link_.PutByte(request.tag);
    link_.ExpectReplyPayload(request.needed);
    budget_ = link_.FirstByteBudget();
    quiet_ = link_.QuietMs();
    FUZZ_CHECK(quiet_ <= budget_ && quiet_ >= std::min(budget_, TSL_RS::kQuietFloorMs));
    const uint64_t start = Now();
    requestStart_ = start;
    const size_t writesBefore = writes_;
    ModelAnswersUntil(start);
    firstWrite_ = true;
    sameAsLast_ = again;
    owedAtStart_ = !owed_.empty();
    received_ = 0;
    taken_.clear();
    bool ok = false;
    try {
      link_.Transact();
      ok = true;
    } catch (const LinkError&) {
    }
    const uint64_t end = Now();
    const size_t attempts = writes_ - writesBefore;
    FUZZ_CHECK(attempts >= 1 && attempts <= kAttempts);

    // The waits the link promises, each at its longest: for the answers owed to an earlier
    // request, for a quiet line, the bus pause, each attempt's (and its echo's) reply budget
    // and inter-byte time-outs, and the pause and the quiet before each retry.
    uint64_t bound = 0;
    if (writesBefore > 0 && lastOwedUntil_ > start) bound += lastOwedUntil_ - start;
    if (careful_) bound += kOwedAnswerBudgets * budget_ + link_.InterByteTimeout;
    const uint64_t receptions = link_.PortType == TSL_RS::kRS485Echo ? 2 : 1;
    bound += busPause_ + attempts * receptions * (budget_ + 1);
    bound += received_ * (link_.InterByteTimeout + 1u);
    bound += (attempts - 1) * (kRetryPauseMs + kDrainLimitMs);
    FUZZ_CHECK(end - start <= bound);
    // When nothing is owed, and the request is not careful, it goes out at once.
    if (!careful_ && (!owedAtStart_ || again) && modelHolds_) {
      FUZZ_CHECK(firstWriteAt_ == start + busPause_);
    }

    if (!ok) return false;
    const int32_t h = link_.CommandIndex();
    // The frame taken is the last one read, and nothing was read after it.
    FUZZ_CHECK(!taken_.empty() && lastReadTaken_);
    FUZZ_CHECK(taken_.size() == taken_[0]);
    FUZZ_CHECK(taken_.size() >= (link_.ShortFrame ? 4u : 6u));
    unsigned sum = 0;
    for (uint8_t byte : taken_) sum += byte;
    FUZZ_CHECK(sum % 256 == 0);
    FUZZ_CHECK(std::any_of(taken_.begin() + 1, taken_.begin() + h, [](uint8_t b) { return b; }));
    FUZZ_CHECK(taken_[static_cast<size_t>(h)] != 255);
    FUZZ_CHECK(static_cast<int32_t>(taken_.size()) - h - 2 >= request.needed);
    CheckFields(h);

    const std::span<const uint8_t> right = request.right.View();
    const bool own = std::equal(taken_.begin(), taken_.end(), right.begin(), right.end());
    if (!own) FUZZ_CHECK(link_.Irregularities() > 0 || unaskedRead_);
    // A line whose every answer came in time and right: each request went out at once and took
    // its own answer.
    if (inTime_ && !careful_)
      FUZZ_CHECK(firstWriteAt_ == start + busPause_ && own && attempts == 1);
    return true;
  }

  // Every field of the reply, read from its first payload byte on and past its end as far as
  // any reply has filled the buffer: the frame's bytes, then zeros.
  void CheckFields(int32_t h) {
    const auto at = [this](int32_t i) -> uint32_t {
      return i >= 0 && static_cast<size_t>(i) < taken_.size() ? taken_[static_cast<size_t>(i)] : 0;
    };
    FUZZ_CHECK(link_.ReplyCursor == h + 1);
    const auto beyond = static_cast<int32_t>(std::max(filled_, taken_.size()) + 4);
    for (int32_t i = h + 1; i < beyond; ++i) FUZZ_CHECK(link_.GetByte() == at(i));
    for (int32_t from :
         {h + 1, static_cast<int32_t>(taken_.size()) - 2, TSLBaseInterface::kBufferSize - 2}) {
      link_.ReplyCursor = from;
      FUZZ_CHECK(link_.GetWord() == (at(from) | at(from + 1) << 8));
      link_.ReplyCursor = from;
      const uint32_t value = at(from) | at(from + 1) << 8 | at(from + 2) << 16 | at(from + 3) << 24;
      FUZZ_CHECK(static_cast<uint32_t>(link_.GetLong()) == value);
      link_.ReplyCursor = from;
      const std::string text = link_.GetString();
      for (size_t i = 0; i < text.size(); ++i) {
        FUZZ_CHECK(text[i] != 0);
        FUZZ_CHECK(static_cast<uint8_t>(text[i]) == at(from + static_cast<int32_t>(i)));
      }
    }
  }

  // The device receives an attempt and answers it as the script says; once the script has run
  // out, rightly and at once. A bus that echoes sends the request back first.
  void Answer(const std::vector<uint8_t>& written, testing::FakeLine& line) {
    const uint64_t now = Now();
    ++writes_;
    ModelAnswersUntil(now);
    if (firstWrite_) {
      firstWrite_ = false;
      firstWriteAt_ = now;
      CheckOwedAnswersWaitedFor();
      if (careful_) CheckQuietBefore(now);
    }
    owed_.push_back(now + std::max(kOwedAnswerMs, kOwedAnswerBudgets * budget_));
    lastOwedUntil_ = owed_.back();
    if (link_.PortType == TSL_RS::kRS485Echo) Echo(written, line);

    const Request& request = *current_;
    const uint8_t how = script_.Next();
    const auto kind = static_cast<uint8_t>((how & 7) % kAnswerKinds);
    const uint64_t delay = how >> 3;  // 0 to 31 ms
    if (kind != kRight || delay > link_.ReplyTimeout || pace_ > link_.InterByteTimeout) {
      inTime_ = false;
    }
    const std::span<const uint8_t> right = request.right.View();
    switch (kind) {
      case kRight:
        Send(line, right, delay, false);
        break;
      case kNothing:
        break;
      case kLate:
        Send(line, right, delay + script_.Next() * 4u, false);
        break;
      case kTwice: {
        const uint64_t gap = script_.Next() * 4u;
        const uint64_t endOfFirst = Send(line, right, delay, false);
        Send(line, right, endOfFirst - now + gap, true);
        break;
      }
      case kShort: {
        const uint8_t cut = script_.Next();
        if (request.needed > 0) {
          // A whole frame, with fewer payload bytes than the request reads.
          const auto payload = static_cast<size_t>(request.needed - 1 - cut % request.needed);
          const auto first = static_cast<size_t>(link_.CommandIndex() + 1);
          Send(line, Frame(link_.ShortFrame, request.command, right.subspan(first, payload)).View(),
               delay, false);
        } else {
          // The right frame, broken off.
          Send(line, right.first(1 + cut % (right.size() - 1)), delay, false);
          modelHolds_ = false;
        }
        break;
      }
      case kGarbage: {
        Bytes bytes;
        bytes.size = 1 + script_.Next() % 24u;
        for (size_t i = 0; i < bytes.size; ++i) bytes.data[i] = script_.Next();
        Send(line, bytes.View(), delay, true);
        modelHolds_ = false;
        break;
      }
      default:
        break;
    }
  }

  // Puts `bytes` on the line from the device, the first `delay` ms from now at the earliest,
  // after whatever it is sending already; returns when the last one arrives.
  uint64_t Send(testing::FakeLine& line, std::span<const uint8_t> bytes, uint64_t delay,
                bool unasked) {
    uint64_t at = std::max(Now() + delay, deviceBusyUntil_);
    frameStarts_.push_back(at);
    for (size_t i = 0; i < bytes.size(); ++i) {
      if (i > 0) at += pace_;
      line.ReplyAt(bytes[i], at);
      line_.push_back({bytes[i], at, unasked});
    }
    deviceBusyUntil_ = at;
    return at;
  }

  // The request comes back at once, ahead of any answer still on its way.
  void Echo(const std::vector<uint8_t>& written, testing::FakeLine& line) {
    const uint64_t now = Now();
    line.Echo(written);
    auto at = std::find_if(line_.begin() + static_cast<long>(read_), line_.end(),
                           [now](const Arriving& a) { return a.at > now; });
    for (uint8_t byte : written) at = line_.insert(at, {byte, now, false}) + 1;
  }

  // Every byte the link reads, taken or read away, is the next one the line carried.
  void Observe(FrameDirection direction, std::span<const uint8_t> bytes) {
    if (direction == FrameDirection::Sent) return;
    FUZZ_CHECK(read_ + bytes.size() <= line_.size());
    for (uint8_t byte : bytes) {
      FUZZ_CHECK(byte == line_[read_].value);
      unaskedRead_ = unaskedRead_ || line_[read_].unasked;
      ++read_;
    }
    lastReadTaken_ = direction == FrameDirection::Received;
    if (direction == FrameDirection::Received) {
      received_ += bytes.size();
      filled_ = std::max(filled_, bytes.size());
      taken_.assign(bytes.begin(), bytes.end());
    } else {
      discarded_ += bytes.size();
    }
  }

  // What the link is owed, as it reckons: every attempt is owed an answer until the next frame
  // from the device begins (the oldest first), or until its deadline. The link notices a frame
  // when it next reads, at most a retry's pause after the frame came (a bus pause, too): the
  // model cannot tell what it did when a deadline falls in between.
  void ModelAnswersUntil(uint64_t now) {
    for (; nextFrame_ < frameStarts_.size() && frameStarts_[nextFrame_] <= now; ++nextFrame_) {
      const uint64_t at = frameStarts_[nextFrame_];
      const uint64_t noticed = at + kRetryPauseMs + busPause_;
      if (std::any_of(owed_.begin(), owed_.end(),
                      [&](uint64_t until) { return until > at && until <= noticed; })) {
        modelHolds_ = false;
      }
      ForgetOwedUntil(at);
      if (!owed_.empty()) owed_.erase(owed_.begin());
    }
    ForgetOwedUntil(now);
  }

  // Answers owed no longer once their deadline has passed, the oldest first, as the link forgets
  // them.
  void ForgetOwedUntil(uint64_t now) {
    owed_.erase(owed_.begin(), std::find_if(owed_.begin(), owed_.end(),
                                            [now](uint64_t until) { return until > now; }));
  }

  // A request that differs from the last one goes out only once every answer owed has begun
  // or has been waited for until its deadline.
  void CheckOwedAnswersWaitedFor() {
    if (modelHolds_ && !sameAsLast_) FUZZ_CHECK(owed_.empty());
  }

  // A careful request goes out on a line quiet for the link's quiet time, or once it has waited
  // three of those for that (and the inter-byte time-out, for a frame under way). What comes in
  // the pause a bus takes after that wait is read away as the request goes out.
  void CheckQuietBefore(uint64_t now) {
    const uint64_t sentAfter = now - busPause_;
    uint64_t heard = 0;
    for (size_t i = 0; i < read_; ++i) {
      if (line_[i].at <= sentAfter) heard = std::max(heard, line_[i].at);
    }
    const uint64_t longest = kOwedAnswerBudgets * quiet_ + link_.InterByteTimeout;
    FUZZ_CHECK(heard + quiet_ <= sentAfter || sentAfter - requestStart_ >= longest);
  }

  // The end of a reading, as the confirmed reads end one; then, some time later, the rest of
  // what the device sent, read away at once.
  void Settle() {
    const uint64_t start = Now();
    link_.SettleLine(kConfirmSettleMs);
    FUZZ_CHECK(Now() - start <= kDrainLimitMs);
    if (deviceBusyUntil_ > Now()) bench_.clock.Advance(deviceBusyUntil_ - Now());
    link_.SettleLine(1);
    FUZZ_CHECK(read_ == line_.size());
    if (link_.Irregularities() == 0) {
      FUZZ_CHECK(discarded_ == 0);
      FUZZ_CHECK(writes_ == static_cast<size_t>(requests_));
    }
    if (inTime_ && !careful_) FUZZ_CHECK(link_.Irregularities() == 0);
  }

  uint64_t Now() { return bench_.clock.NowMs(); }

  Bench bench_;
  TSL_RS& link_ = bench_.link;
  Script script_;
  int requests_ = 2;
  bool careful_ = false;
  uint64_t pace_ = 0;
  uint64_t busPause_ = 0;

  // The request under way.
  const Request* current_ = nullptr;
  uint64_t budget_ = 0;
  uint64_t quiet_ = 0;  // how long a careful request waits for quiet
  uint64_t requestStart_ = 0;
  bool sameAsLast_ = false;
  bool owedAtStart_ = false;
  bool firstWrite_ = false;
  uint64_t firstWriteAt_ = 0;
  size_t received_ = 0;  // bytes it received, in every attempt

  // The line.
  std::vector<Arriving> line_;
  std::vector<uint64_t> frameStarts_;  // when each sending of the device begins to arrive
  uint64_t deviceBusyUntil_ = 0;
  size_t writes_ = 0;
  bool inTime_ = true;  // every attempt so far was answered rightly and in time

  // The answers owed, as the link should reckon them.
  std::vector<uint64_t> owed_;  // oldest first
  size_t nextFrame_ = 0;
  uint64_t lastOwedUntil_ = 0;
  bool modelHolds_ = true;

  // What the link read.
  size_t read_ = 0;
  size_t discarded_ = 0;
  size_t filled_ = 0;  // the reply buffer's bytes any reply has written
  bool unaskedRead_ = false;
  bool lastReadTaken_ = false;
  std::vector<uint8_t> taken_;  // the last frame (or part) received
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  Run run(std::span(data, std::min(size, kMaxInput)));
  run.Go();
  return 0;
}
