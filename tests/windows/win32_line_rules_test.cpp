// The line settings and time-outs every port gets from the link, whatever the driver or the
// port's last user left behind.
#include "platform/win32/line_rules.h"

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

// Starts from a zeroed record with its length set, then lets the callback put in the leftovers of
// an earlier user. The callback is a plain function pointer, so the lambdas in the table cannot
// capture anything.
DCB Record(void (*left)(DCB&)) {
  DCB dcb{};
  dcb.DCBlength = sizeof(dcb);
  left(dcb);
  return dcb;
}

TEST(Win32LineRules, EveryRecordLeavesWithTheLinksRulesWhateverItCameWith) {
  const struct {
    const char* what;
    DCB dcb;
    // RTS is the one expected result that depends on the incoming record: disabled stays disabled,
    // while enabled, handshake and toggle all end as enabled.
    DWORD rtsAfter;
  } cases[] = {
      {"all zero", Record([](DCB&) {}), RTS_CONTROL_DISABLE},
      {"hardware flow control", Record([](DCB& d) {
         d.fOutxCtsFlow = TRUE;
         d.fOutxDsrFlow = TRUE;
         d.fDtrControl = DTR_CONTROL_HANDSHAKE;
         d.fRtsControl = RTS_CONTROL_HANDSHAKE;
       }),
       RTS_CONTROL_ENABLE},
      {"software flow control", Record([](DCB& d) {
         d.fOutX = TRUE;
         d.fInX = TRUE;
         d.fTXContinueOnXoff = FALSE;
       }),
       RTS_CONTROL_DISABLE},
      {"DTR off, DSR sensitive, abort on error, RTS raised", Record([](DCB& d) {
         d.fDtrControl = DTR_CONTROL_DISABLE;
         d.fDsrSensitivity = TRUE;
         d.fAbortOnError = TRUE;
         d.fRtsControl = RTS_CONTROL_ENABLE;
       }),
       RTS_CONTROL_ENABLE},
      {"text mode, error character, null stripping, RTS toggling", Record([](DCB& d) {
         d.fBinary = FALSE;
         d.fErrorChar = TRUE;
         d.fNull = TRUE;
         d.fRtsControl = RTS_CONTROL_TOGGLE;
       }),
       RTS_CONTROL_ENABLE},
  };
  // Each case is copied because the table is const and the rules change the record in place.
  for (auto c : cases) {
    SCOPED_TRACE(c.what);
    // Set before the call so that the checks at the end can tell whether the rules left them
    // alone.
    c.dcb.BaudRate = 115200;
    c.dcb.ByteSize = 8;
    c.dcb.StopBits = TWOSTOPBITS;
    win32::ApplyLinkLineRules(c.dcb);
    EXPECT_TRUE(c.dcb.fBinary);
    EXPECT_FALSE(c.dcb.fOutxCtsFlow);
    EXPECT_FALSE(c.dcb.fOutxDsrFlow);
    EXPECT_EQ(c.dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
    EXPECT_FALSE(c.dcb.fDsrSensitivity);
    EXPECT_TRUE(c.dcb.fTXContinueOnXoff);
    EXPECT_FALSE(c.dcb.fOutX);
    EXPECT_FALSE(c.dcb.fInX);
    EXPECT_FALSE(c.dcb.fErrorChar);
    EXPECT_FALSE(c.dcb.fNull);
    EXPECT_FALSE(c.dcb.fAbortOnError);
    EXPECT_EQ(c.dcb.fRtsControl, c.rtsAfter);
    // The line's own settings are not the rules' business.
    EXPECT_EQ(c.dcb.BaudRate, 115200u);
    EXPECT_EQ(c.dcb.ByteSize, 8);
    EXPECT_EQ(c.dcb.StopBits, TWOSTOPBITS);
  }
}

TEST(Win32LineRules, ReadsReturnAtOnceOrAfterTheWaitAndWritesCanNeverBlockForEver) {
  const struct {
    uint32_t waitMs, baudRate;
    // The write figures equal twice the time of ten bits, rounded up to whole milliseconds: 20000
    // / 9600 = 2.08 gives 3, and 20000 / 110 = 181.8 gives 182. A rate of 0 has to give 1 rather
    // than divide by zero.
    DWORD multiplier, constant, writeMsPerByte;
  } cases[] = {
      {0, 115200, 0, 0, 1},
      {50, 115200, MAXDWORD, 50, 1},
      {MAXDWORD, 115200, MAXDWORD, MAXDWORD - 1, 1},  // MAXDWORD would mean no limit
      {0, 9600, 0, 0, 3},
      {0, 110, 0, 0, 182},
      {0, 0, 0, 0, 1},  // no rate known yet
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.waitMs << " ms at " << c.baudRate << " baud");
    const COMMTIMEOUTS t = win32::LinkTimeouts(c.waitMs, c.baudRate);
    // With this interval, a zero multiplier and constant make a read return at once with whatever
    // has arrived. A MAXDWORD multiplier makes it wait up to the constant for a first byte,
    // provided the constant is below MAXDWORD.
    EXPECT_EQ(t.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(t.ReadTotalTimeoutMultiplier, c.multiplier);
    EXPECT_EQ(t.ReadTotalTimeoutConstant, c.constant);
    EXPECT_EQ(t.WriteTotalTimeoutMultiplier, c.writeMsPerByte);
    EXPECT_GT(t.WriteTotalTimeoutConstant, 0u);
  }
  // A whole frame at the slowest rate the dialog admits still has room before the limit.
  EXPECT_GT(win32::WriteTimeLimitMs(256, 110), 256u * 10 * 1000 / 110);
}

}  // namespace
}  // namespace corvane::testing
