#pragma once

#include <set>

namespace corvane::sim {

// The ttyACM numbers of a line, given out as the Linux ACM driver gives them: a device that
// comes on the line takes the lowest number free at that moment, not the one it had before,
// so names swap when several devices restart at once.
class TtyNumbers {
 public:
  // The lowest number nobody holds; it is held from now on.
  unsigned Take();
  // Frees `number` for the next device; a number not held is ignored.
  void Give(unsigned number);
  bool Held(unsigned number) const { return held_.count(number) != 0; }

 private:
  std::set<unsigned> held_;
};

}  // namespace corvane::sim
