#include "device/tty_numbers.h"

namespace corvane::sim {

unsigned TtyNumbers::Take() {
  unsigned number = 0;
  // The set is ordered: the first gap in it is the lowest free number.
  for (unsigned held : held_) {
    if (held != number) break;
    ++number;
  }
  held_.insert(number);
  return number;
}

void TtyNumbers::Give(unsigned number) {
  held_.erase(number);
}

}  // namespace corvane::sim
