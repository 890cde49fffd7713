#pragma once

// The devices of one run that are away restarting at the same time. A device the system tells
// no place on the bus for is followed by its port name alone, and a port name is not a device:
// two devices away at once may come back under each other's names. So the return of such a
// device is told apart only when no other device was away meanwhile.
#include <cstdint>
#include <mutex>
#include <vector>

namespace corvane {

class DevicesAway {
 public:
  // One device's time away: from the moment it leaves to restart until it is back (or given
  // up). Made and ended on the device's own thread.
  class Absence {
   public:
    explicit Absence(DevicesAway& board);
    ~Absence();
    Absence(const Absence&) = delete;
    Absence& operator=(const Absence&) = delete;
    // Whether no other device was away at any moment of this absence so far.
    bool Alone() const;

   private:
    DevicesAway& board_;
    uint64_t id_;
  };

 private:
  struct Entry {
    uint64_t id;
    bool shared;  // another device was away at some moment of this one's absence
  };

  mutable std::mutex lock_;
  uint64_t nextId_ = 0;
  std::vector<Entry> away_;
};

}  // namespace corvane
