// Replies that come late, twice or short: a reply names no request, so none may ever be taken
// for another request's answer, and a line where every exchange is answered in time pays
// nothing for the care.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/texts.h"
#include "link/link_error.h"
#include "support/link_error_text.h"
#include "support/link_fixture.h"

namespace corvane::testing {
namespace {

class LateReplyTest : public ::testing::Test {
 protected:
  LateReplyTest() {
    link.ReplyTimeout = 100;
    link.FrameObserver = [this](FrameDirection direction, std::span<const uint8_t> bytes) {
      if (direction == FrameDirection::Discarded)
        discarded.insert(discarded.end(), bytes.begin(), bytes.end());
    };
    // Each write is answered as the script says for that write (counted from 1): its reply
    // `delayMs` after it, or nothing.
    f.line.SetResponder([this](const std::vector<uint8_t>& written, FakeLine& line) {
      ++writes;
      if (answer) answer(writes, written, line);
    });
  }

  // A request with command 5 and one payload byte, whose answer must carry one byte; the byte
  // it was answered with, or the error's text.
  std::string Ask(uint8_t what) {
    std::string got;
    const std::string error = LinkErrorText(
        [&] {
          link.BeginRequest(253, 5);
          link.PutByte(what);
          link.ExpectReplyPayload(1);
          link.Transact();
          got = std::to_string(link.GetByte());
        },
        "");
    return error.empty() ? got : error;
  }
  // The answer to a request for `what`: its payload is `what` + 100.
  static std::vector<uint8_t> AnswerTo(const std::vector<uint8_t>& written) {
    return ReplyFrame(5, {static_cast<uint8_t>(written[5] + 100)});
  }
  uint64_t WriteTime(size_t index) const {
    size_t seen = 0;
    for (const auto& e : f.line.Events()) {
      if (e.kind == LineEvent::Write && seen++ == index) return e.at;
    }
    return 0;
  }

  LinkFixture f;
  TSL_RS& link = *f.link;
  int writes = 0;
  std::function<void(int write, const std::vector<uint8_t>& written, FakeLine& line)> answer;
  std::vector<uint8_t> discarded;
};

TEST_F(LateReplyTest, AReplyShorterThanItsFieldsIsRefusedLikeADamagedOne) {
  struct Case {
    const char* what;
    bool shortFrame;
    int32_t needed;
    std::vector<uint8_t> payload;
    uint8_t command;
    std::string error;  // empty: taken
  };
  const std::string exchange(text::kExchangeError);
  const Case cases[] = {
      {"as long as its fields", false, 3, {1, 2, 3}, 1, ""},
      {"longer than its fields", false, 3, {1, 2, 3, 4}, 1, ""},
      {"one byte short", false, 3, {1, 2}, 1, exchange + "(5)"},
      {"no payload at all", false, 32, {}, 1, exchange + "(5)"},
      {"a busy reply is busy, not short", false, 3, {}, 255, std::string(text::kBusy)},
      {"short form", true, 2, {1}, 1, exchange + "(3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LinkFixture fresh;
    fresh.link->ShortFrame = c.shortFrame;
    fresh.line.SetResponder([&](const auto&, FakeLine& line) {
      std::vector<uint8_t> reply{static_cast<uint8_t>(c.payload.size() + (c.shortFrame ? 4 : 6)),
                                 253};
      if (!c.shortFrame) {
        reply.push_back(1);  // the word 1
        reply.push_back(0);
      }
      reply.push_back(c.command);
      reply.insert(reply.end(), c.payload.begin(), c.payload.end());
      reply.push_back(FrameChecksum(reply.data(), reply.size()));
      line.Reply(reply);
    });
    const std::string error = LinkErrorText(
        [&] {
          fresh.link->BeginRequest(253, 1);
          fresh.link->ExpectReplyPayload(c.needed);
          fresh.link->Transact();
        },
        "");
    EXPECT_EQ(error, c.error);
    // A refused reply is tried again as any bad one is.
    EXPECT_EQ(fresh.line.Writes().size(), c.error.empty() ? 1u : 3u);
  }
}

TEST_F(LateReplyTest, AFaultFreeLineIsNeverHeldBackNorReadAway) {
  answer = [](int, const auto& written, FakeLine& line) { line.Reply(AnswerTo(written), 3); };
  EXPECT_EQ(Ask(1), "101");
  const uint64_t answered = f.clock.NowMs();
  EXPECT_EQ(Ask(2), "102");
  EXPECT_EQ(WriteTime(1), answered);
  EXPECT_EQ(link.Irregularities(), 0u);
  EXPECT_TRUE(discarded.empty());
  EXPECT_TRUE(f.clock.Sleeps().empty());
}

TEST_F(LateReplyTest, AnAnswerAfterItsTimeOutIsReadAwayBeforeTheRetry) {
  // The first attempt times out at 101 ms; its answer comes at 120 ms, in the 50 ms pause.
  answer = [](int write, const auto& written, FakeLine& line) {
    line.Reply(write == 1 ? ReplyFrame(5, {99}) : AnswerTo(written), write == 1 ? 120 : 0);
  };
  EXPECT_EQ(Ask(1), "101");
  EXPECT_EQ(discarded, ReplyFrame(5, {99}));
  EXPECT_EQ(link.Irregularities(), 1u);
  // The retry waited only until the line had been quiet a moment after the pause.
  EXPECT_LE(WriteTime(1) - WriteTime(0), 101u + 50u + 20u);
}

TEST_F(LateReplyTest, ASecondAnswerAfterARetryIsReadAwayBeforeTheNextRequest) {
  // The device answers the first attempt 200 ms late and the retry 50 ms after that: the retry
  // takes the late answer (the same request's), and its own is still owed when the retry has
  // returned; the next request would take it.
  answer = [](int write, const auto& written, FakeLine& line) {
    if (write == 1) line.Reply(AnswerTo(written), 200);
    if (write == 2) line.Reply(ReplyFrame(5, {77}), 99);  // the retry's own answer, told apart
    if (write > 2) line.Reply(AnswerTo(written));
  };
  EXPECT_EQ(Ask(11), "111");
  EXPECT_EQ(Ask(12), "112");
  EXPECT_EQ(discarded, ReplyFrame(5, {77}));
  // The next request went out the moment the answer still owed had come.
  EXPECT_EQ(WriteTime(2), WriteTime(1) + 99);
}

TEST_F(LateReplyTest, OnAnEchoBusTheEchoPaysNoOwedAnswer) {
  // As above, on a bus that echoes every request: the first attempt's answer comes 170 ms late,
  // after the retry's echo, and the retry takes it; the retry's own answer is still owed when
  // the retry has returned. Were the echo taken for the answer owed to the first attempt, the
  // next request would go out at once, into the way of the answer still to come.
  link.SetPortType(TSL_RS::kRS485Echo);
  answer = [](int write, const auto& written, FakeLine& line) {
    line.Echo(written);
    if (write == 1) line.Reply(AnswerTo(written), 170);
    if (write == 2) line.Reply(ReplyFrame(5, {77}), 99);  // the retry's own, told apart
    if (write > 2) line.Reply(AnswerTo(written));
  };
  EXPECT_EQ(Ask(11), "111");
  EXPECT_EQ(Ask(12), "112");
  EXPECT_EQ(discarded, ReplyFrame(5, {77}));
}

TEST_F(LateReplyTest, AnAnswerSentTwiceIsAnIrregularity) {
  // The first request is answered twice, the copy a moment later: the second request takes
  // the copy, and its own answer is found waiting before the third.
  answer = [](int write, const auto& written, FakeLine& line) {
    line.Reply(AnswerTo(written));
    if (write == 1) line.Reply(AnswerTo(written), 1);
  };
  EXPECT_EQ(Ask(1), "101");
  EXPECT_EQ(link.Irregularities(), 0u);
  EXPECT_EQ(Ask(2), "101");  // what no link can tell: the copy looks like an answer
  EXPECT_EQ(Ask(3), "103");
  EXPECT_EQ(link.Irregularities(), 1u);
  EXPECT_EQ(discarded, ReplyFrame(5, {102}));
}

// Silent for the first three writes (one failed request), then answering at once.
void AnswerAfterThreeAttempts(int write, const std::vector<uint8_t>& written, FakeLine& line) {
  if (write > 3) line.Reply(ReplyFrame(5, {static_cast<uint8_t>(written[5] + 100)}));
}

TEST_F(LateReplyTest, TheSameRequestAgainIsNotHeldBack) {
  answer = AnswerAfterThreeAttempts;
  EXPECT_EQ(Ask(1), std::string(text::kNoLink));
  const uint64_t failed = f.clock.NowMs();
  // Asked again as it was, as a caller's own retry does: a late answer to the earlier attempts
  // would answer it as well, so nothing waits.
  EXPECT_EQ(Ask(1), "101");
  EXPECT_EQ(WriteTime(3), failed);
  EXPECT_EQ(link.Irregularities(), 3u);
}

TEST_F(LateReplyTest, AnotherRequestWaitsForTheAnswersStillOwedButNotForEver) {
  answer = AnswerAfterThreeAttempts;
  EXPECT_EQ(Ask(1), std::string(text::kNoLink));
  EXPECT_EQ(Ask(2), "102");
  // The three unanswered attempts are waited for until a second after the last one.
  EXPECT_EQ(WriteTime(3), WriteTime(2) + 1000);
}

TEST_F(LateReplyTest, ClosingThePortForgetsTheAnswersOwedOnIt) {
  // A device that restarts (the update's reset) never answers what was sent before.
  answer = AnswerAfterThreeAttempts;
  EXPECT_EQ(Ask(1), std::string(text::kNoLink));
  link.SetActive(false);
  link.SetActive(true);
  const uint64_t reopened = f.clock.NowMs();
  EXPECT_EQ(Ask(2), "102");
  EXPECT_EQ(WriteTime(3), reopened);
}

TEST_F(LateReplyTest, ACarefulRequestWaitsForQuietAfterAnAnswerBrokenOff) {
  // Every attempt of the first request is answered 30 ms after it with a frame broken off after
  // three bytes. The careful request after it goes out once the line has been quiet for a reply
  // budget after the last of them, not after the attempt that drew it.
  link.InterByteTimeout = 20;
  answer = [](int write, const auto& written, FakeLine& line) {
    if (write <= 3) line.Reply({0x08, 0xFD, 0x01}, 30);
    if (write > 3) line.Reply(AnswerTo(written));
  };
  EXPECT_EQ(Ask(1), std::string(text::kInterByteTimeout));
  const uint64_t lastHeard = WriteTime(2) + 30;
  link.SetCareful(true);
  EXPECT_EQ(Ask(2), "102");
  EXPECT_GE(WriteTime(3), lastHeard + link.FirstByteBudget());
}

TEST_F(LateReplyTest, TheWaitForAnOwedAnswerIsBoundedOnABusyLine) {
  // The first attempt is never answered, and after the retry's answer the line never goes
  // quiet: a byte every 10 ms, none of them a frame.
  answer = [this](int write, const auto& written, FakeLine& line) {
    if (write == 1) return;
    line.Reply(AnswerTo(written));
    if (write == 2) {
      for (uint64_t i = 1; i <= 200; ++i) line.ReplyAt(0x00, f.clock.NowMs() + 10 * i);
    }
  };
  EXPECT_EQ(Ask(1), "101");
  Ask(2);
  // The owed answer is waited for a second after its attempt at most.
  EXPECT_EQ(WriteTime(2), WriteTime(1) + 1000);
  EXPECT_FALSE(discarded.empty());
}

}  // namespace
}  // namespace corvane::testing
