#include <windows.h>

#include "platform/priority.h"

namespace corvane {
namespace {

// While an RS485 frame goes out nothing else on the machine may delay the switch of the
// transmitter, so the process runs in the realtime class and the thread time-critical.
class Win32Priority final : public Priority {
 public:
  void Raise() override {
    savedClass_ = GetPriorityClass(GetCurrentProcess());
    savedThread_ = GetThreadPriority(GetCurrentThread());
    SetPriorityClass(GetCurrentProcess(), REALTIME_PRIORITY_CLASS);
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  }

  // The thread first, then the class, the reverse of Raise.
  void Restore() override {
    if (savedThread_ != THREAD_PRIORITY_ERROR_RETURN) {
      SetThreadPriority(GetCurrentThread(), savedThread_);
    }
    if (savedClass_ != 0) SetPriorityClass(GetCurrentProcess(), savedClass_);
  }

 private:
  DWORD savedClass_ = NORMAL_PRIORITY_CLASS;
  int savedThread_ = THREAD_PRIORITY_NORMAL;
};

}  // namespace

Priority& SystemPriority() {
  static Win32Priority priority;
  return priority;
}

}  // namespace corvane
