#pragma once

#include "app/command_line.h"

namespace corvane::sim {

// Plays the devices of --usb-gadget as USB devices on this machine's own USB stack: each a
// configfs gadget on a free device controller of its own, which the host's cdc_acm driver
// finds as a ttyACM. Prints a line per device once the host has found it ("1-1 ttyACM0
// /dev/ttyGS0"), "LOCATION TTY gone" when it leaves at a reset and the line again when it is
// back. Serves until a byte arrives on `stopFd` or standard input ends; returns the program's
// exit status (1 when the system cannot make the gadgets).
int RunGadgets(const SimOptions& options, int stopFd);

}  // namespace corvane::sim
