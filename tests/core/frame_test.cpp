/*
 * Builds one request frame on a fake port and compares its bytes.
 */
#include <gtest/gtest.h>

#include "link/tsl_rs.h"
#include "support/fake_port.h"
#include "support/scripted_host.h"
#include "platform/priority.h"

namespace corvane::testing {
namespace {

class NoPriority final : public Priority {
 public:
  void Raise() override {}
  void Restore() override {}
};

TEST(Frame, ConnectRequestIsSealedWithLengthAndChecksum) {
  FakeClock clock;
  FakePortSystem ports(clock);
  ScriptedHost host;
  NoPriority priority;
  ports.AddPort(1);
  TSL_RS link({host, ports, clock, priority});
  link.BeginRequest(253, 1);
  link.FinishFrame();
  std::vector<uint8_t> frame(link.RequestBuffer.begin(), link.RequestBuffer.begin() + 6);
  // 0x06 counts all six bytes, 0xFD is 253, the 0x01 at index 4 is the command and 0xFB the
  // checksum. RequestLength is 5, one less than that count.
  EXPECT_EQ(frame, (std::vector<uint8_t>{0x06, 0xFD, 0x01, 0x00, 0x01, 0xFB}));
  EXPECT_EQ(link.RequestLength, 5);
}

}  // namespace
}  // namespace corvane::testing
