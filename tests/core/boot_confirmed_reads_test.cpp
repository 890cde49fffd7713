// Settings blocks read over a line that showed an irregularity are read again before they are
// used: a late answer or a copy may have been taken for another block's. Only the blocks the
// irregularity can have touched are read again.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "boot/bootloader_commands.h"
#include "boot/confirmed_reads.h"
#include "link/link_error.h"
#include "support/link_fixture.h"

namespace corvane::testing {
namespace {

// Block b holds 32 bytes of b * 8 + i.
std::vector<uint8_t> BlockBytes(uint16_t block) {
  std::vector<uint8_t> bytes(32);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(block * 8 + i);
  return bytes;
}

// Five blocks on a fake line whose answers the test shapes.
struct BlockReadLine {
  BlockReadLine() {
    link.ReplyTimeout = 100;
    f.line.SetResponder([this](const std::vector<uint8_t>& written, FakeLine& line) {
      const auto block = static_cast<uint16_t>(written[5] | written[6] << 8);
      blocksAsked.push_back(block);
      const size_t asked = blocksAsked.size();
      std::vector<uint8_t> bytes = BlockBytes(block);
      if (changing == block) bytes[0] = static_cast<uint8_t>(asked);
      const uint64_t delay = delays.count(asked) ? delays[asked] : 0;
      if (delay != kSilent) line.Reply(ReplyFrame(cmdReadBlock, bytes), delay);
      if (twice.count(asked)) line.Reply(ReplyFrame(cmdReadBlock, bytes), twice[asked]);
    });
  }

  // Blocks 1 to 5, confirmed.
  std::optional<uint16_t> Read() {
    data.assign(5 * 32, 0);
    return ReadBlocksConfirmed(link, 1, 32, data, link.Irregularities(), progress);
  }
  std::vector<uint8_t> Expected() const {
    std::vector<uint8_t> all;
    for (uint16_t b = 1; b <= 5; ++b) {
      const auto bytes = BlockBytes(b);
      all.insert(all.end(), bytes.begin(), bytes.end());
    }
    return all;
  }

  static constexpr uint64_t kSilent = ~uint64_t{0};
  LinkFixture f;
  TSL_RS& link = *f.link;
  std::vector<uint16_t> blocksAsked;
  std::map<size_t, uint64_t> delays;  // by the request's number, from 1: its answer's delay
  std::map<size_t, uint64_t> twice;   // by the request's number: a copy of its answer, after
  std::optional<uint16_t> changing;   // a block whose first byte differs at every reading
  std::vector<uint8_t> data;
  BlockReadProgress progress;
};

class ConfirmedReadsTest : public ::testing::Test, public BlockReadLine {};

TEST_F(ConfirmedReadsTest, ALineAnsweredInTimeIsReadOnce) {
  int confirmations = 0;
  std::vector<uint16_t> shown;
  progress.read = [&](uint16_t block) { shown.push_back(block); };
  progress.confirming = [&] { ++confirmations; };
  EXPECT_EQ(Read(), std::nullopt);
  EXPECT_EQ(data, Expected());
  EXPECT_EQ(blocksAsked, (std::vector<uint16_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(shown, (std::vector<uint16_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(confirmations, 0);
}

// A moment of load on the machine: block 2 goes unanswered at every attempt the link makes.
// A read changes nothing, so the step asks for it again, and the reading is then confirmed.
TEST_F(ConfirmedReadsTest, ABlockUnansweredAtEveryAttemptIsAskedForAgain) {
  for (size_t request = 2; request <= 4; ++request) delays[request] = kSilent;
  int confirmations = 0;
  progress.confirming = [&] { ++confirmations; };
  EXPECT_EQ(Read(), std::nullopt);
  EXPECT_EQ(data, Expected());
  EXPECT_EQ(std::count(blocksAsked.begin(), blocksAsked.end(), 2), 4 + 1);
  EXPECT_EQ(confirmations, 1);
  // The link's own budget is back for what follows.
  EXPECT_EQ(link.ReplyTimeout, 100);
}

TEST_F(ConfirmedReadsTest, ABlockThatNeverAnswersEndsTheReadingAfterThreeRounds) {
  f.line.SetResponder([this](const std::vector<uint8_t>& written, FakeLine& line) {
    const auto block = static_cast<uint16_t>(written[5] | written[6] << 8);
    blocksAsked.push_back(block);
    if (block != 2) line.Reply(ReplyFrame(cmdReadBlock, BlockBytes(block)));
  });
  EXPECT_THROW(Read(), LinkError);
  EXPECT_EQ(blocksAsked, (std::vector<uint16_t>{1, 2, 2, 2, 2, 2, 2, 2, 2, 2}));
  EXPECT_EQ(link.ReplyTimeout, 100);
}

// A device that leaves block after block unanswered at every attempt is no moment of load:
// the reading asks again a few times in all, then ends with the link error.
TEST_F(ConfirmedReadsTest, AskingAgainEndsWhenBlockAfterBlockNeedsIt) {
  std::map<uint16_t, int> asked;
  f.line.SetResponder([&](const std::vector<uint8_t>& written, FakeLine& line) {
    const auto block = static_cast<uint16_t>(written[5] | written[6] << 8);
    blocksAsked.push_back(block);
    if (++asked[block] > 3) line.Reply(ReplyFrame(cmdReadBlock, BlockBytes(block)));
  });
  EXPECT_THROW(Read(), LinkError);
  // Blocks 1 to 4 each answered at their fourth request; block 5 gets only the link's three.
  EXPECT_EQ(asked, (std::map<uint16_t, int>{{1, 4}, {2, 4}, {3, 4}, {4, 4}, {5, 3}}));
}

TEST_F(ConfirmedReadsTest, AfterASilentAttemptOnlyThatBlockIsReadAgain) {
  // Nothing came for a whole reply budget: no answer to the blocks before was on its way.
  delays[2] = kSilent;  // block 2's first attempt is never answered
  int confirmations = 0;
  std::vector<uint16_t> shown;
  progress.read = [&](uint16_t block) { shown.push_back(block); };
  progress.confirming = [&] { ++confirmations; };
  EXPECT_EQ(Read(), std::nullopt);
  EXPECT_EQ(data, Expected());
  EXPECT_EQ(blocksAsked, (std::vector<uint16_t>{1, 2, 2, 3, 4, 5, 2}));
  EXPECT_EQ(shown, (std::vector<uint16_t>{1, 2, 3, 4, 5, 2}));
  EXPECT_EQ(confirmations, 1);
}

TEST_F(ConfirmedReadsTest, ALateAnswerIsWaitedForBeforeTheNextBlock) {
  // Block 3's first attempt is answered 200 ms late, inside its retry's wait, and the retry's
  // own answer 200 ms after that: it is still owed, and block 4 waits for it.
  delays[3] = 200;
  delays[4] = 249;
  EXPECT_EQ(Read(), std::nullopt);
  EXPECT_EQ(data, Expected());
  EXPECT_EQ(blocksAsked, (std::vector<uint16_t>{1, 2, 3, 3, 4, 5, 3}));
}

TEST_F(ConfirmedReadsTest, ABlockTakenFromAnotherRequestsAnswerIsReadAgainAndPutRight) {
  // Block 3 is answered twice, the copy a moment later: block 4 takes the copy. Its own answer,
  // found waiting before block 5, shows it; since the copy may have come anywhere since the
  // line was last seen quiet, every block up to there is read again. The second reading finds
  // block 4 different, and a third one settles it.
  twice[3] = 1;
  EXPECT_EQ(Read(), std::nullopt);
  EXPECT_EQ(data, Expected());
  EXPECT_EQ(blocksAsked, (std::vector<uint16_t>{1, 2, 3, 4, 5, 1, 2, 3, 4, 4, 5}));
}

TEST(ConfirmedReadsStretchTest, OnlyTheBlocksAnIrregularityCanHaveTouchedAreReadAgain) {
  // Requests are counted from 1; blocks 1 to 5 are asked for in order, retries and second
  // readings after them.
  struct Case {
    const char* what;
    std::map<size_t, uint64_t> delays;
    std::map<size_t, uint64_t> twice;
    std::vector<uint16_t> asked;
  };
  constexpr uint64_t kSilent = BlockReadLine::kSilent;
  const Case cases[] = {
      {"nothing wrong", {}, {}, {1, 2, 3, 4, 5}},
      {"block 4 silent once", {{4, kSilent}}, {}, {1, 2, 3, 4, 4, 5, 4}},
      {"block 5 answered 150 ms late", {{5, 150}}, {}, {1, 2, 3, 4, 5, 5, 5}},
      // The copy of block 4's answer is taken for block 5's; block 5's own shows that as the
      // reading settles. Block 2's silence proved the line quiet before it.
      {"block 2 silent, then block 4 answered twice",
       {{2, kSilent}},
       {{5, 1}},
       {1, 2, 2, 3, 4, 5, 2, 3, 4, 5, 5}},
      // Block 2 takes the copy, and its own answer is found before block 3 goes out. Without a
      // quiet proof before, the copy may have come for any block up to there; the line is
      // then seen quiet, and blocks 4 and 5 are read once.
      {"block 1 answered twice", {}, {{1, 1}}, {1, 2, 3, 4, 5, 1, 2, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BlockReadLine t;
    t.delays = c.delays;
    t.twice = c.twice;
    EXPECT_EQ(t.Read(), std::nullopt);
    EXPECT_EQ(t.data, t.Expected());
    EXPECT_EQ(t.blocksAsked, c.asked);
  }
}

TEST_F(ConfirmedReadsTest, ABlockNoTwoReadingsAgreeOnIsNamed) {
  delays[4] = kSilent;  // block 4's first attempt
  changing = 4;
  EXPECT_EQ(Read(), std::optional<uint16_t>(4));
  // Named as soon as its third reading disagrees with both others.
  EXPECT_EQ(blocksAsked.back(), 4);
}

}  // namespace
}  // namespace corvane::testing
