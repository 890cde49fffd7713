// The bootloader's commands on the wire, and how their replies are read.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "base/texts.h"
#include "boot/bootloader_commands.h"
#include "link/link_error.h"
#include "support/link_fixture.h"

namespace corvane::testing {
namespace {

// The request frame that a command must put on the wire: length, 253, word 1, command,
// payload, checksum.
std::vector<uint8_t> Request(uint8_t command, std::vector<uint8_t> payload = {}) {
  // The length byte counts the whole frame: itself, 253, the two bytes of the word, the command
  // and the checksum make 6, so a payload of 4 bytes gives 10.
  std::vector<uint8_t> frame{static_cast<uint8_t>(payload.size() + 6), 253, 1, 0, command};
  for (uint8_t byte : payload) frame.push_back(byte);
  // Taken over everything before it. In the connect frame 06 FD 01 00 01 add up to 0x105, and the
  // checksum FB brings the low byte of the sum to zero.
  frame.push_back(FrameChecksum(frame.data(), frame.size()));
  return frame;
}

class CommandTest : public ::testing::Test {
 protected:
  // Every request is answered with `payload` under its own command byte.
  void AnswerWith(std::vector<uint8_t> payload) {
    // Byte 4 is the command, behind the length, 253 and the word. The payload is captured by value
    // because the responder runs after AnswerWith has returned.
    f.line.SetResponder([payload](const std::vector<uint8_t>& written, FakeLine& line) {
      line.Reply(ReplyFrame(written[4], payload));
    });
  }
  // Requests then go unanswered, which drives the link through its repeated attempts.
  void Silent() { f.line.SetResponder(nullptr); }

  LinkFixture f;
};

TEST_F(CommandTest, EachCommandSendsItsCodeAndPayload) {
  AnswerWith(std::vector<uint8_t>(32));  // enough for the fields of every reply
  std::vector<uint8_t> chunk(32);
  // Bytes 0x40 to 0x5F, all different, so a chunk sent in the wrong order would show.
  std::iota(chunk.begin(), chunk.end(), uint8_t{0x40});
  std::vector<uint8_t> piece(20, 0x5A);
  struct Case {
    const char* name;
    std::function<void(TSL_RS&)> send;
    std::vector<uint8_t> expected;
  };
  std::vector<uint8_t> chunkPayload{63};
  chunkPayload.insert(chunkPayload.end(), chunk.begin(), chunk.end());
  std::vector<uint8_t> piecePayload{0x02, 0x00, 0x14, 0x00};
  piecePayload.insert(piecePayload.end(), piece.begin(), piece.end());
  // Words and addresses go low byte first: 0x1D008000 becomes 00 80 00 1D, and block 0x0102
  // becomes 02 01. The connect frame is written out in full, so one case does not depend on the
  // Request helper.
  const Case cases[] = {
      {"connect", [](TSL_RS& l) { SendConnect(l); }, {0x06, 0xFD, 0x01, 0x00, 0x01, 0xFB}},
      {"erase", [](TSL_RS& l) { SendErasePage(l, 0x1D008000); },
       Request(2, {0x00, 0x80, 0x00, 0x1D})},
      {"chunk",
       [&](TSL_RS& l) { SendLoadChunk(l, 63, std::span<const uint8_t, 32>(chunk.data(), 32)); },
       Request(10, chunkPayload)},
      {"program", [](TSL_RS& l) { SendProgramRow(l, 0x1D009800); },
       Request(20, {0x00, 0x98, 0x00, 0x1D})},
      {"read block", [](TSL_RS& l) { SendReadBlock(l, 0x0102); }, Request(5, {0x02, 0x01})},
      {"put buffer", [&](TSL_RS& l) { SendPutBuffer(l, 2, piece); }, Request(4, piecePayload)},
      {"prepare", [](TSL_RS& l) { SendPrepareRegion(l, 0x0140, 0x0064); },
       Request(12, {0x40, 0x01, 0x64, 0x00})},
      {"store", [](TSL_RS& l) { SendStoreRegion(l, 0, 20); }, Request(7, {0x00, 0x00, 0x14, 0x00})},
      {"reset", [](TSL_RS& l) { SendReset(l); }, Request(6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = f.line.Writes().size();
    c.send(*f.link);
    const auto writes = f.line.Writes();
    // Exactly one write: the request was answered, so it must not be repeated. An ASSERT, because
    // the line below would otherwise compare the wrong frame.
    ASSERT_EQ(writes.size(), before + 1);
    EXPECT_EQ(writes.back(), c.expected);
  }
}

TEST_F(CommandTest, PutBufferOfTwentyBytesHoldsTwoWordsAndTwentyBytes) {
  AnswerWith({});
  SendPutBuffer(*f.link, 0, std::vector<uint8_t>(20, 1));
  const auto frame = f.line.Writes().back();
  // Five bytes of head, two words, the data and the checksum: 30 bytes, which is also what the
  // length byte must say.
  EXPECT_EQ(frame.size(), 5u + 4u + 20u + 1u);
  EXPECT_EQ(frame[0], frame.size());
}

TEST_F(CommandTest, ConnectReplyGivesTypeThenVersion) {
  // The type is one byte and the version a word, low byte first: 34 12 reads as 0x1234.
  AnswerWith({0x07, 0x34, 0x12});
  SendConnect(*f.link);
  const DeviceIdentity identity = ReadConnectReply(*f.link);
  EXPECT_EQ(identity.type, 7);
  EXPECT_EQ(identity.version, 0x1234);
}

TEST_F(CommandTest, ReadBlockGivesTheThirtyTwoBytesInReplyOrder) {
  std::vector<uint8_t> block(32);
  std::iota(block.begin(), block.end(), uint8_t{1});
  AnswerWith(block);
  const auto read = ReadBlock(*f.link, 9);
  EXPECT_EQ(std::vector<uint8_t>(read.begin(), read.end()), block);
}

TEST_F(CommandTest, ProgramRowStatusesOneToThreeAreLinkErrors) {
  // Only 1 to 3 are faults; 4 and 254 check that other values are let through instead of being
  // treated as errors.
  const struct {
    uint8_t status;
    std::string_view text;  // empty: the row counts as written
  } cases[] = {{0, ""},
               {1, text::kAddressingFault1},
               {2, text::kAddressingFault2},
               {3, text::kWriteFault},
               {4, ""},
               {254, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.status));
    AnswerWith({c.status});
    if (c.text.empty()) {
      EXPECT_NO_THROW(SendProgramRow(*f.link, 0x1D000000));
    } else {
      // Caught by hand rather than with EXPECT_THROW, because the text of the error has to be
      // checked too.
      try {
        SendProgramRow(*f.link, 0x1D000000);
        ADD_FAILURE() << "no error";
      } catch (const LinkError& e) {
        EXPECT_EQ(e.what(), c.text);
      }
    }
  }
}

TEST_F(CommandTest, ResetFailuresAreSwallowed) {
  Silent();
  EXPECT_NO_THROW(SendReset(*f.link));
  EXPECT_EQ(f.line.Writes().size(), 3u);  // Transact's three attempts, then given up quietly
  // The second way to fail: the device does answer, but with 255 in place of the command.
  f.line.SetResponder([](const std::vector<uint8_t>&, FakeLine& line) {
    line.Reply(ReplyFrame(255));  // busy
  });
  EXPECT_NO_THROW(SendReset(*f.link));
}

TEST_F(CommandTest, OtherCommandsLetTheLinkErrorThrough) {
  Silent();
  // Unlike a reset, an erase or store that got no answer must reach the caller, who cannot
  // otherwise tell that it was not confirmed.
  EXPECT_THROW(SendErasePage(*f.link, 0), LinkError);
  EXPECT_THROW(SendStoreRegion(*f.link, 0, 20), LinkError);
}

TEST(PhysicalAddressTest, InvertsTheTopBitModulo2To32) {
  EXPECT_EQ(PhysicalAddress(0x9D000000, 0), 0x1D000000u);
  EXPECT_EQ(PhysicalAddress(0x9D000000, 2 * 16384), 0x1D008000u);
  // 2 * 16384 + 3 * 2048 is 0x9800; added to the base it gives 0x9D009800, and flipping the top
  // bit turns 9D into 1D.
  EXPECT_EQ(PhysicalAddress(0x9D000000, 2 * 16384 + 3 * 2048), 0x1D009800u);
  // The bit is inverted, not cleared, so an address without it gains it.
  EXPECT_EQ(PhysicalAddress(0x1D000000, 0), 0x9D000000u);
  // The sum 0x100004000 does not fit in 32 bits and wraps to 0x00004000; the top bit is then
  // flipped on the wrapped value.
  EXPECT_EQ(PhysicalAddress(0xFFFFC000, 0x8000), 0x80004000u);
}

}  // namespace
}  // namespace corvane::testing
