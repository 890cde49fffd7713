#pragma once

#include <windows.h>

#include <cstdint>

namespace corvane::win32 {

// The parts of a port's line settings record that the link relies on, whatever a driver (or
// another program before us) left in it: binary mode, no flow control of either kind, DSR
// ignored, DTR raised and kept raised by every later SetCommState, no special characters,
// and no stop of all reads and writes after a line error. RTS stays the level the driver has,
// unless the driver runs it as a handshake, which the RS485 sending would fight.
void ApplyLinkLineRules(DCB& dcb);

// Time-outs: reads return at once (or, with `readWaitMs` above 0, as soon as one byte has
// come, or after that many milliseconds); a write that the device stops taking ends after a
// time that a working line never needs, instead of blocking for ever.
COMMTIMEOUTS LinkTimeouts(uint32_t readWaitMs, uint32_t baudRate);

// The longest a write of `bytes` may take at `baudRate` before it counts as stuck.
uint32_t WriteTimeLimitMs(uint32_t bytes, uint32_t baudRate);

}  // namespace corvane::win32
