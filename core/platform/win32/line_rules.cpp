#include "platform/win32/line_rules.h"

#include <algorithm>

namespace corvane::win32 {
namespace {

// A stuck write ends after this much time beyond what its bytes need on the line.
constexpr DWORD kWriteSlackMs = 2000;

// Milliseconds per byte at `baudRate`, twice the ten bits' time and at least 1.
DWORD MsPerByte(uint32_t baudRate) {
  if (baudRate == 0) return 1;
  return std::max<DWORD>(1, static_cast<DWORD>((20000 + baudRate - 1) / baudRate));
}

}  // namespace

void ApplyLinkLineRules(DCB& dcb) {
  dcb.fBinary = TRUE;
  dcb.fOutxCtsFlow = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fDtrControl = DTR_CONTROL_ENABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fTXContinueOnXoff = TRUE;
  dcb.fOutX = FALSE;
  dcb.fInX = FALSE;
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  if (dcb.fRtsControl == RTS_CONTROL_HANDSHAKE || dcb.fRtsControl == RTS_CONTROL_TOGGLE) {
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
  }
  dcb.fAbortOnError = FALSE;
}

COMMTIMEOUTS LinkTimeouts(uint32_t readWaitMs, uint32_t baudRate) {
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  if (readWaitMs > 0) {
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    // MAXDWORD here would mean "no time-out" to the driver.
    timeouts.ReadTotalTimeoutConstant = std::min<DWORD>(readWaitMs, MAXDWORD - 1);
  }
  timeouts.WriteTotalTimeoutMultiplier = MsPerByte(baudRate);
  timeouts.WriteTotalTimeoutConstant = kWriteSlackMs;
  return timeouts;
}

uint32_t WriteTimeLimitMs(uint32_t bytes, uint32_t baudRate) {
  const COMMTIMEOUTS timeouts = LinkTimeouts(0, baudRate);
  return timeouts.WriteTotalTimeoutConstant + bytes * timeouts.WriteTotalTimeoutMultiplier;
}

}  // namespace corvane::win32
