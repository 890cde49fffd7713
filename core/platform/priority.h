#pragma once

namespace corvane {

// Raises the process and the calling thread to the highest scheduling priority while an
// RS485 frame goes out, and puts back what was there before. One saved pair: Raise must
// not be called twice before Restore. Failures are ignored (best effort).
class Priority {
 public:
  virtual ~Priority() = default;
  virtual void Raise() = 0;
  virtual void Restore() = 0;
};

Priority& SystemPriority();

}  // namespace corvane
