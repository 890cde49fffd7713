// The reply receiver on a fake line that answers a request with arbitrary bytes, arriving
// at arbitrary moments: whatever arrives, the link either takes a well-formed frame made of
// the bytes that came, or fails with a link error; reading the reply's fields never goes past
// its buffer.
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

#include "boot/bootloader_commands.h"
#include "fuzz_check.h"
#include "link/link_error.h"
#include "link/tsl_base_interface.h"
#include "support/link_fixture.h"

using namespace corvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  testing::LinkFixture fixture;
  TSL_RS& link = *fixture.link;
  // The first byte picks the line's mode and the pace of the reply bytes.
  const uint8_t mode = data[0];
  link.ShortFrame = (mode & 1) != 0;
  const uint64_t pace = (mode >> 1) & 0x7;  // ms between reply bytes; 7 exceeds the limit
  const std::vector<uint8_t> arriving(data + 1, data + size);

  std::vector<std::vector<uint8_t>> received;
  link.FrameObserver = [&](FrameDirection direction, std::span<const uint8_t> bytes) {
    if (direction == FrameDirection::Received) received.emplace_back(bytes.begin(), bytes.end());
  };
  bool answered = false;
  fixture.line.SetResponder([&](const std::vector<uint8_t>&, testing::FakeLine& line) {
    if (answered) return;  // later attempts find only what the first answer left
    answered = true;
    for (uint8_t byte : arriving) line.Reply({byte}, pace);
  });

  bool ok = false;
  try {
    link.ReplyTimeout = 100;
    SendConnect(link);
    ok = true;
  } catch (const LinkError&) {
  }

  // Every byte the link says it received came off the line, in the order it came.
  size_t consumed = 0;
  for (const auto& frame : received) {
    FUZZ_CHECK(consumed + frame.size() <= arriving.size());
    FUZZ_CHECK(std::equal(frame.begin(), frame.end(), arriving.begin() + consumed));
    consumed += frame.size();
  }
  if (ok) {
    FUZZ_CHECK(!received.empty());
    const auto& frame = received.back();
    FUZZ_CHECK(frame.size() == frame[0]);
    FUZZ_CHECK(frame.size() >= (link.ShortFrame ? 4u : 6u));
    const unsigned sum = std::accumulate(frame.begin(), frame.end(), 0u);
    FUZZ_CHECK(sum % 256 == 0);
    // Reading far more fields than the frame holds stays inside the reply buffer.
    for (int i = 0; i < 80; ++i) {
      link.GetByte();
      link.GetWord();
      link.GetLong();
      link.GetSingle();
      link.GetString();
    }
    FUZZ_CHECK(link.ReplyCursor >= 0);
  }
  return 0;
}
