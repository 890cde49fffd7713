// The exchange: time-outs, retries and the texts every failure reaches the person with.
#include <gtest/gtest.h>

#include <algorithm>

#include "base/texts.h"
#include "link/link_error.h"
#include "support/link_error_text.h"
#include "support/link_fixture.h"

namespace corvane::testing {
namespace {

// A call that throws nothing yields "no error", so success and every failure text can be checked
// with the same string comparison.
std::string ErrorOf(const std::function<void()>& action) {
  return LinkErrorText(action, "no error");
}

// The conversion to std::string lets a suffix such as "(0)" be appended and lets the result be
// compared with what ErrorOf returns.
std::string Text(std::string_view text) {
  return std::string(text);
}

class ExchangeTest : public ::testing::Test {
 protected:
  // `f` must stay declared before `link`: members are initialised in declaration order, and the
  // reference is bound through `f.link`.
  LinkFixture f;
  TSL_RS& link = *f.link;

  // Every request is answered with `reply`, `delayMs` after it was written.
  void AnswerWith(std::vector<uint8_t> reply, uint64_t delayMs = 0) {
    // Both values are captured by copy, because the responder runs on later writes, after
    // AnswerWith has returned and its parameters are gone.
    f.line.SetResponder(
        [reply, delayMs](const auto&, FakeLine& line) { line.Reply(reply, delayMs); });
  }
  std::string Connect() {
    // Address 253 is the 0xFD seen as the second byte of the frames below. SendCommand makes up to
    // three attempts, so a test that needs the outcome of a single attempt uses BeginRequest and
    // TransactOnce instead.
    return ErrorOf([&] { link.SendCommand(253, 1); });
  }
};

// Five bytes precede the payload, which is why the cursor stops at 5. GetByte moves it on by one,
// and GetWord then takes 0x34 0x12 low byte first, giving 0x1234. The last byte of the request
// brings the sum of the frame to zero modulo 256: 06+FD+01+00+01 is 0x105, and 0x05+0xFB is 0x100.
TEST_F(ExchangeTest, AnsweredRequestLeavesCursorOnPayload) {
  AnswerWith(ReplyFrame(1, {7, 0x34, 0x12}));
  EXPECT_EQ(Connect(), "no error");
  EXPECT_EQ(link.ReplyCursor, 5);
  EXPECT_EQ(link.GetByte(), 7);
  EXPECT_EQ(link.GetWord(), 0x1234);
  ASSERT_EQ(f.line.Writes().size(), 1u);
  EXPECT_EQ(f.line.Writes()[0], (std::vector<uint8_t>{0x06, 0xFD, 0x01, 0x00, 0x01, 0xFB}));
}

// The three stale bytes are queued before the request is written. They are handed to the observer
// as Discarded and together count as one irregularity, not three.
TEST_F(ExchangeTest, PendingInputIsReadAwayAndUnsentOutputDiscardedBeforeEachFrame) {
  std::vector<uint8_t> discarded;
  link.FrameObserver = [&](FrameDirection d, std::span<const uint8_t> bytes) {
    if (d == FrameDirection::Discarded)
      discarded.insert(discarded.end(), bytes.begin(), bytes.end());
  };
  // Bytes that came before the request are no answer to it.
  f.line.Reply({0x06, 0xFD, 0x01});
  AnswerWith(ReplyFrame(1, {1, 2, 3}));
  EXPECT_EQ(Connect(), "no error");
  EXPECT_EQ(discarded, (std::vector<uint8_t>{0x06, 0xFD, 0x01}));
  EXPECT_EQ(link.Irregularities(), 1u);

  // A request that was answered has left the port: only after an unanswered one is there
  // output to discard.
  auto purgesOfOutput = [&] {
    return std::count_if(f.line.Events().begin(), f.line.Events().end(),
                         [](const LineEvent& e) { return e.kind == LineEvent::PurgeOutput; });
  };
  // The successful Connect above purged nothing, so the 2 counted further down belongs wholly to
  // the unanswered one.
  EXPECT_EQ(purgesOfOutput(), 0);
  link.ReplyTimeout = 100;
  f.line.SetResponder(nullptr);
  Connect();
  EXPECT_EQ(purgesOfOutput(), 2);  // before the second and the third attempt
}

struct BadReply {
  const char* name;
  std::vector<uint8_t> bytes;
  std::string text;
};

TEST_F(ExchangeTest, EachKindOfBadReplyHasItsText) {
  // A correct checksum makes sure that the header alone is what gets these replies refused.
  auto withChecksum = [](std::vector<uint8_t> b) {
    b.push_back(FrameChecksum(b.data(), b.size()));
    return b;
  };
  const std::string exchange = Text(text::kExchangeError);
  // The reply with length byte 5 has a correct checksum, so its length alone makes it count as no
  // link. "Bytes missing" announces 7 bytes and delivers 3. In "wrong checksum" the bytes before
  // the last add up to 0x30 in the low byte, so 0xD0 would be right and 0xD1 is off by one.
  const BadReply cases[] = {
      {"silence", {}, Text(text::kNoLink)},
      {"length byte 5", {0x05, 0xFD, 0x01, 0x00, 0x01, 0xFC}, Text(text::kNoLink)},
      {"length byte 0", {0x00}, Text(text::kNoLink)},
      {"bytes missing", {0x07, 0xFD, 0x01}, Text(text::kInterByteTimeout)},
      {"wrong checksum", {0x07, 0xFD, 0x01, 0x00, 0x01, 0x2A, 0xD1}, exchange + "(0)"},
      {"header all zero", withChecksum({0x06, 0x00, 0x00, 0x00, 0x01}), exchange + "(4)"},
      {"busy", withChecksum({0x06, 0xFD, 0x01, 0x00, 0xFF}), Text(text::kBusy)},
  };
  for (const auto& c : cases) {
    // Each case gets its own fixture, so the three writes counted are its own: every one of these
    // refusals, busy included, is retried until the attempts run out.
    LinkFixture fresh;
    fresh.line.SetResponder([&](const auto&, FakeLine& line) { line.Reply(c.bytes); });
    EXPECT_EQ(ErrorOf([&] { fresh.link->SendCommand(253, 1); }), c.text) << c.name;
    EXPECT_EQ(fresh.line.Writes().size(), 3u) << c.name;
  }
}

// Counterpart of the "header all zero" case: a zero address is accepted as long as the word after
// it is not zero too.
TEST_F(ExchangeTest, ZeroAddressWithWordOnePasses) {
  AnswerWith(ReplyFrame(1, {}, 0x00));
  EXPECT_EQ(Connect(), "no error");
}

// The first two attempts are silent and would report no link; the text of the last one is what
// comes out. There are only two sleeps, as nothing is waited for after the final attempt.
TEST_F(ExchangeTest, ThreeAttemptsFiftyMillisecondsApartAndTheThirdMessageWins) {
  link.ReplyTimeout = 100;
  int attempt = 0;
  f.line.SetResponder([&](const auto&, FakeLine& line) {
    if (++attempt == 3) line.Reply({0x07, 0xFD, 0x01, 0x00, 0x01, 0x2A, 0xD1});  // bad checksum
  });
  EXPECT_EQ(Connect(), Text(text::kExchangeError) + "(0)");
  std::vector<uint64_t> writeTimes;
  for (const auto& e : f.line.Events()) {
    if (e.kind == LineEvent::Write) writeTimes.push_back(e.at);
  }
  ASSERT_EQ(writeTimes.size(), 3u);
  // A silent attempt lasts until the clock is past its 100 ms budget, then 50 ms pass.
  EXPECT_EQ(writeTimes[1] - writeTimes[0], 101u + 50u);
  EXPECT_EQ(writeTimes[2] - writeTimes[1], 101u + 50u);
  EXPECT_EQ(f.clock.Sleeps(), (std::vector<uint32_t>{50, 50}));
}

TEST_F(ExchangeTest, ThirdAttemptSucceeds) {
  int attempt = 0;
  f.line.SetResponder([&](const auto&, FakeLine& line) {
    if (++attempt == 3) line.Reply(ReplyFrame(1, {9}));
  });
  EXPECT_EQ(Connect(), "no error");
  EXPECT_EQ(link.ReplyCursor, 5);
  EXPECT_EQ(link.GetByte(), 9);
}

// One write and no sleep show that both the repetition and the 50 ms pauses belong to SendCommand.
TEST_F(ExchangeTest, TransactOnceDoesNotRetry) {
  link.BeginRequest(253, 1);
  EXPECT_EQ(ErrorOf([&] { link.TransactOnce(); }), Text(text::kNoLink));
  EXPECT_EQ(f.line.Writes().size(), 1u);
  EXPECT_TRUE(f.clock.Sleeps().empty());
}

struct Budget {
  int32_t baud;
  int32_t requestLength;
  uint64_t extra;
};

// The addition in these cases equals request length × 9600 / baud, in milliseconds: 38 bytes at
// 4800 baud give 76. Rounding halves upwards would turn the 0.5 and 2.5 cases into 1 and 3. The
// fields are set directly, and nothing is sent.
TEST_F(ExchangeTest, FirstByteBudgetGrowsWithTheRequestRoundingHalvesToEven) {
  const Budget cases[] = {
      {115200, 5, 0},  // 0.4167
      {19200, 1, 0},   // 0.5 goes to 0
      {19200, 3, 2},   // 1.5 goes to 2
      {19200, 5, 2},   // 2.5 goes to 2
      {9600, 5, 5},   {4800, 38, 76},
  };
  link.ReplyTimeout = 100;
  for (const auto& c : cases) {
    link.BaudRate = c.baud;
    link.RequestLength = c.requestLength;
    EXPECT_EQ(link.FirstByteBudget(), 100 + c.extra) << c.baud << " baud, " << c.requestLength;
  }
}

TEST_F(ExchangeTest, FirstByteMayArriveUntilJustPastTheDeadline) {
  link.ReplyTimeout = 100;
  // The deadline is passed only when the clock is beyond it; a byte read then still counts.
  AnswerWith(ReplyFrame(1), 101);
  EXPECT_EQ(Connect(), "no error");
  // The single write matters: without it, an answer accepted only on a retry would pass as well.
  EXPECT_EQ(f.line.Writes().size(), 1u);

  LinkFixture late;
  late.link->ReplyTimeout = 100;
  late.line.SetResponder([](const auto&, FakeLine& line) { line.Reply(ReplyFrame(1), 102); });
  late.link->BeginRequest(253, 1);
  EXPECT_EQ(ErrorOf([&] { late.link->TransactOnce(); }), Text(text::kNoLink));
}

// The deadline is checked after a read, not before the first one, so an answer that is already
// there is accepted even with no time allowed.
TEST_F(ExchangeTest, ZeroReplyTimeoutStillReadsOnce) {
  link.ReplyTimeout = 0;
  AnswerWith(ReplyFrame(1));
  EXPECT_EQ(Connect(), "no error");

  LinkFixture silent;
  silent.link->ReplyTimeout = 0;
  silent.link->BeginRequest(253, 1);
  EXPECT_EQ(ErrorOf([&] { silent.link->TransactOnce(); }), Text(text::kNoLink));
  EXPECT_GE(silent.line.reads, 1);
}

// The first three bytes come at once and the rest after the gap. As with the first byte, the limit
// is passed only when the clock is beyond it: 201 ms is still accepted, 202 ms is not.
TEST_F(ExchangeTest, InterByteTimeoutAppliesToEachLaterByte) {
  const auto frame = ReplyFrame(1, {1, 2, 3});
  for (uint64_t gap : {201u, 202u}) {
    LinkFixture fx;
    fx.line.SetResponder([&](const auto&, FakeLine& line) {
      line.Reply({frame.begin(), frame.begin() + 3});
      line.Reply({frame.begin() + 3, frame.end()}, gap);
    });
    fx.link->BeginRequest(253, 1);
    const std::string expected = gap == 201 ? "no error" : Text(text::kInterByteTimeout);
    EXPECT_EQ(ErrorOf([&] { fx.link->TransactOnce(); }), expected) << "gap " << gap;
  }
}

// The answer is 30 ms away, so more than ten calls mean messages are processed throughout the
// wait, not just once per attempt.
TEST_F(ExchangeTest, MessagesRunWhileWaiting) {
  AnswerWith(ReplyFrame(1), 30);
  Connect();
  EXPECT_GT(f.host.processMessagesCalls, 10);
}

// No separate error exists for a port that is not open; callers see the same text as for a device
// that does not answer.
TEST_F(ExchangeTest, ClosedPortBehavesLikeASilentLine) {
  link.SetActive(false);
  link.ReplyTimeout = 100;
  EXPECT_EQ(Connect(), Text(text::kNoLink));
}

// SendCommand pauses 2 ms on this port type, a request sent through TransactOnce 20 ms. The fake
// clock keeps all its sleeps, so the second list still begins with the 2.
TEST_F(ExchangeTest, BusLinesPauseBeforeATransaction) {
  link.SetPortType(TSL_RS::kRS422);
  AnswerWith(ReplyFrame(1));
  Connect();
  EXPECT_EQ(f.clock.Sleeps(), (std::vector<uint32_t>{2}));
  link.BeginRequest(253, 1);
  link.TransactOnce();
  EXPECT_EQ(f.clock.Sleeps(), (std::vector<uint32_t>{2, 20}));
}

// 2 is the highest value kept; 3 falls back to 0.
TEST_F(ExchangeTest, PortTypeOutsideTheThreeKnownIsRS232) {
  link.SetPortType(2);
  EXPECT_EQ(link.PortType, 2);
  link.SetPortType(3);
  EXPECT_EQ(link.PortType, 0);
}

TEST_F(ExchangeTest, RS485EchoIsReadBackUnderRaisedPriority) {
  // The priority fake and the responder write to one log, which is what makes their relative order
  // visible. RTS changes are line events, so they are checked separately below.
  std::vector<std::string> log;
  f.priority.log = &log;
  link.SetPortType(TSL_RS::kRS485Echo);
  f.line.SetResponder([&](const std::vector<uint8_t>& written, FakeLine& line) {
    log.push_back("write");
    line.Reply(written);  // the bus echoes the request
    line.Reply(ReplyFrame(1, {42}), 5);
  });
  EXPECT_EQ(Connect(), "no error");
  EXPECT_EQ(link.GetByte(), 42);
  EXPECT_EQ(log, (std::vector<std::string>{"raise", "write", "restore"}));
  std::vector<LineEvent::Kind> lines;
  for (const auto& e : f.line.Events()) {
    if (e.kind == LineEvent::SetRTS || e.kind == LineEvent::ClearRTS ||
        e.kind == LineEvent::Write) {
      lines.push_back(e.kind);
    }
  }
  EXPECT_EQ(lines, (std::vector<LineEvent::Kind>{LineEvent::SetRTS, LineEvent::Write,
                                                 LineEvent::ClearRTS}));
}

// A missing echo has no text of its own and ends as no link. Each of the three attempts must still
// restore the priority and clear RTS, or a failure would leave the thread raised and the bus held.
TEST_F(ExchangeTest, RS485MissingEchoIsSwallowedAndTheLineReleased) {
  link.SetPortType(TSL_RS::kRS485Echo);
  link.ReplyTimeout = 100;
  EXPECT_EQ(Connect(), Text(text::kNoLink));
  EXPECT_EQ(f.priority.raised, 3);
  EXPECT_EQ(f.priority.restored, 3);
  int cleared = 0;
  for (const auto& e : f.line.Events()) cleared += e.kind == LineEvent::ClearRTS;
  EXPECT_EQ(cleared, 3);
}

// Short frames have three bytes before the payload instead of five, so the cursor stops at 3. A
// zero address is refused here even though the byte after it is 1, unlike in the long form.
TEST_F(ExchangeTest, ShortFrames) {
  link.ShortFrame = true;
  f.line.SetResponder([](const auto&, FakeLine& line) {
    std::vector<uint8_t> reply{0x05, 0xFD, 0x01, 0x07};
    reply.push_back(FrameChecksum(reply.data(), reply.size()));
    line.Reply(reply);
  });
  EXPECT_EQ(Connect(), "no error");
  EXPECT_EQ(f.line.Writes()[0], (std::vector<uint8_t>{0x04, 0xFD, 0x01, 0xFE}));
  EXPECT_EQ(link.ReplyCursor, 3);
  EXPECT_EQ(link.GetByte(), 7);

  f.line.SetResponder([](const auto&, FakeLine& line) {
    std::vector<uint8_t> reply{0x04, 0x00, 0x01};
    reply.push_back(FrameChecksum(reply.data(), reply.size()));
    line.Reply(reply);
  });
  EXPECT_EQ(Connect(), Text(text::kExchangeError) + "(2)");
}

// The request goes to address 0, and the result is the address byte of the reply, here 0x2A.
TEST_F(ExchangeTest, DetectAddressAsksTheLoneDevice) {
  AnswerWith(ReplyFrame(0, {}, 0x2A));
  EXPECT_EQ(link.DetectAddress(), 0x2A);
  EXPECT_EQ(f.line.Writes()[0], (std::vector<uint8_t>{0x06, 0x00, 0x00, 0x00, 0x00, 0xFA}));
}

// Both refusals return -1. The list holds a single question after the two calls, so the closed
// port is noticed before the user is asked anything.
TEST_F(ExchangeTest, DetectAddressSendsNothingWithoutAPortOrConsent) {
  link.SetActive(false);
  EXPECT_EQ(link.DetectAddress(), -1);
  link.SetActive(true);
  link.SetPortType(TSL_RS::kRS422);
  f.host.yesNoAnswers = {false};
  EXPECT_EQ(link.DetectAddress(), -1);
  EXPECT_EQ(f.host.questions, (std::vector<std::string>{Text(text::kOnlyOneDevice)}));
  EXPECT_TRUE(f.line.Writes().empty());
}

TEST_F(ExchangeTest, FramesAreObserved) {
  std::vector<std::pair<FrameDirection, std::vector<uint8_t>>> seen;
  link.FrameObserver = [&](FrameDirection d, std::span<const uint8_t> bytes) {
    // The span is only a view of the bytes, so they are copied to be compared after the exchange.
    // The observer gets whole frames, length byte and checksum included, one call for each.
    seen.emplace_back(d, std::vector<uint8_t>(bytes.begin(), bytes.end()));
  };
  AnswerWith(ReplyFrame(1, {5}));
  Connect();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, FrameDirection::Sent);
  EXPECT_EQ(seen[1].second, ReplyFrame(1, {5}));
}

}  // namespace
}  // namespace corvane::testing
