// Building requests and reading replies: the byte layout every device command relies on.
#include <gtest/gtest.h>

#include <stdexcept>

#include "support/link_fixture.h"

namespace corvane::testing {
namespace {

// These tests pin the bytes of a frame on both sides of the link. Requests are built through the
// Begin, Put and Finish calls and compared with hand-written bytes. Replies are copied straight
// into ReplyBuffer, so a test that reads fields sets ReplyCursor itself before the Get calls move
// it. Byte 0 holds the frame's length, and the checksum brings the sum of all its bytes to 0
// modulo 256. Only the longest request travels through Transact and the fake line.
std::vector<uint8_t> Request(const TSL_RS& link, size_t count) {
  return {link.RequestBuffer.begin(), link.RequestBuffer.begin() + static_cast<long>(count)};
}

class FrameTest : public ::testing::Test {
 protected:
  LinkFixture f;
  TSL_RS& link = *f.link;

  // Overwrites only the leading bytes. Whatever stood behind them stays, which the test of reads
  // past the frame relies on.
  void SetReply(const std::vector<uint8_t>& bytes) {
    std::copy(bytes.begin(), bytes.end(), link.ReplyBuffer.begin());
  }
};

TEST_F(FrameTest, ConnectRequestToBootloader) {
  link.BeginRequest(253, 1);
  link.FinishFrame();
  // The length does not count the checksum: five bytes stand before it, while byte 0 says 6.
  EXPECT_EQ(link.RequestLength, 5);
  // The first five bytes add up to 6 + 253 + 1 + 0 + 1 = 261, which is 5 modulo 256, so the
  // checksum is 251, 0xFB.
  EXPECT_EQ(Request(link, 6), (std::vector<uint8_t>{0x06, 0xFD, 0x01, 0x00, 0x01, 0xFB}));
  link.FinishFrame();  // sealing twice gives the same frame
  EXPECT_EQ(Request(link, 6), (std::vector<uint8_t>{0x06, 0xFD, 0x01, 0x00, 0x01, 0xFB}));
}

TEST_F(FrameTest, EmptyFrameIsTwoBytes) {
  link.BeginFrame();
  link.FinishFrame();
  EXPECT_EQ(Request(link, 2), (std::vector<uint8_t>{0x02, 0xFE}));
}

TEST_F(FrameTest, ValuesAreLittleEndian) {
  link.BeginFrame();
  link.PutWord(0x1234);
  link.PutLong(0x12345678);
  link.PutSingle(1.0f);
  link.PutChar(0xAB);
  EXPECT_EQ(
      std::vector<uint8_t>(link.RequestBuffer.begin() + 1, link.RequestBuffer.begin() + 12),
      (std::vector<uint8_t>{0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0x00, 0x00, 0x80, 0x3F, 0xAB}));
}

TEST_F(FrameTest, LongestRequestIsSentAs256Bytes) {
  link.BeginRequest(253, 4);
  while (link.RequestLength < 255) link.PutByte(0x11);
  EXPECT_THROW(link.PutByte(0x11), std::length_error);  // no room left for the checksum
  f.line.SetResponder([](const auto&, FakeLine& line) { line.Reply(ReplyFrame(4)); });
  link.Transact();
  // 255 bytes and the checksum make 256, which wraps to 0 in the one-byte length.
  EXPECT_EQ(link.RequestBuffer[0], 0);
  const auto writes = f.line.Writes();
  ASSERT_EQ(writes.size(), 1u);
  const auto& frame = writes[0];
  ASSERT_EQ(frame.size(), 256u);
  unsigned sum = 0;
  for (uint8_t b : frame) sum += b;
  EXPECT_EQ(sum % 256, 0u);
}

TEST_F(FrameTest, ReplyChecksumCoversEveryByte) {
  const std::vector<uint8_t> good{0x07, 0xFD, 0x01, 0x00, 0x01, 0x2A, 0xD0};
  SetReply(good);
  EXPECT_TRUE(link.CheckReply());
  // Byte 0 is left alone because it sets where the frame ends. Flipping one bit elsewhere shifts
  // the sum by 16, so it can no longer come to 0.
  for (size_t i = 1; i <= 6; ++i) {
    auto damaged = good;
    damaged[i] ^= 0x10;
    SetReply(damaged);
    EXPECT_FALSE(link.CheckReply()) << "byte " << i;
  }
}

TEST_F(FrameTest, ReadingTheReply) {
  SetReply({0x0E, 0xFD, 0x01, 0x00, 0x05, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0x41, 0x42, 0x00});
  link.ReplyCursor = 5;
  EXPECT_EQ(link.GetWord(), 0x1234);
  EXPECT_EQ(link.GetLong(), 0x12345678);
  EXPECT_EQ(link.GetString(), "AB");
  // 5 + 2 for the word + 4 for the long + 3 for the text with its zero.
  EXPECT_EQ(link.ReplyCursor, 14);
}

TEST_F(FrameTest, GetStringStopsBehindTheZero) {
  SetReply({0x41, 0x42, 0x00, 0x43});
  link.ReplyCursor = 0;
  EXPECT_EQ(link.GetString(), "AB");
  EXPECT_EQ(link.ReplyCursor, 3);
  EXPECT_EQ(link.GetByte(), 0x43);
}

TEST_F(FrameTest, BaseGetStringReadsNothing) {
  link.ReplyCursor = 7;
  EXPECT_EQ(link.TSLBaseInterface::GetString(), "");
  EXPECT_EQ(link.ReplyCursor, 7);
}

TEST_F(FrameTest, ReadsPastTheFrameGiveZero) {
  // What an earlier, longer reply left behind a short one is never read as one of its fields.
  link.ReplyBuffer.fill(0x55);
  SetReply({0x08, 0xFD, 0x01, 0x00, 0x05, 0x41, 0x42, 0x00});
  link.ReplyCursor = 5;
  // Three bytes are left in the frame, 41 42 00, and the fourth counts as 0. Reading the stale
  // fill would give 0x55004241.
  EXPECT_EQ(link.GetLong(), static_cast<int32_t>(0x00004241));
  link.ReplyCursor = 5;
  EXPECT_EQ(link.GetString(), "AB");
  link.ReplyBuffer[7] = 0x43;  // no terminating zero: the text stops at the frame's end
  link.ReplyCursor = 5;
  EXPECT_EQ(link.GetString(), "ABC");
  EXPECT_EQ(link.ReplyCursor, 8);

  link.ReplyBuffer.fill(0x55);
  link.ReplyBuffer[0] = 0xFF;  // the longest frame ends at the buffer's end
  link.ReplyCursor = 254;
  EXPECT_EQ(link.GetLong(), static_cast<int32_t>(0x00000055));
}

}  // namespace
}  // namespace corvane::testing
