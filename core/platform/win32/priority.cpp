#include <windows.h>

#include <mutex>

#include "platform/priority.h"

namespace corvane {
namespace {

// The thread's own priority, saved by the thread that raised it: runs on several threads (the
// devices of `--all`) each put back their own.
thread_local int savedThread = THREAD_PRIORITY_NORMAL;

// While an RS485 frame goes out nothing else on the machine may delay the switch of the
// transmitter, so the process runs in the realtime class and the thread time-critical.
class Win32Priority final : public Priority {
 public:
  void Raise() override {
    {
      // The priority class is one for the whole process: the first raise saves it, the last
      // restore puts it back, so that no run lowers it under another one still sending.
      const std::lock_guard guard(processTurn_);
      if (raised_++ == 0) {
        savedClass_ = GetPriorityClass(GetCurrentProcess());
        SetPriorityClass(GetCurrentProcess(), REALTIME_PRIORITY_CLASS);
      }
    }
    savedThread = GetThreadPriority(GetCurrentThread());
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  }

  // The thread first, then the class, the reverse of Raise.
  void Restore() override {
    if (savedThread != THREAD_PRIORITY_ERROR_RETURN) {
      SetThreadPriority(GetCurrentThread(), savedThread);
    }
    const std::lock_guard guard(processTurn_);
    if (raised_ > 0 && --raised_ == 0 && savedClass_ != 0) {
      SetPriorityClass(GetCurrentProcess(), savedClass_);
    }
  }

 private:
  std::mutex processTurn_;
  int raised_ = 0;
  DWORD savedClass_ = NORMAL_PRIORITY_CLASS;
};

}  // namespace

Priority& SystemPriority() {
  static Win32Priority priority;
  return priority;
}

}  // namespace corvane
