#pragma once

namespace corvane {

// Raises the process and the calling thread to the highest scheduling priority while an
// RS485 frame goes out, and puts back what was there before. Several threads may do so at
// once (each calls Restore after its own Raise, never Raise twice before it): each thread's
// own priority is saved for it, and the process's is put back when the last one restores.
// Failures are ignored (best effort).
class Priority {
 public:
  virtual ~Priority() = default;
  virtual void Raise() = 0;
  virtual void Restore() = 0;
};

Priority& SystemPriority();

}  // namespace corvane
