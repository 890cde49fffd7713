#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <mutex>

#include "platform/priority.h"

namespace corvane {
namespace {

// The thread's own scheduling, saved by the thread that raised it: runs on several threads
// (the devices of `--all`) each put back their own.
struct ThreadSaved {
  int policy = SCHED_OTHER;
  sched_param param{};
};
thread_local ThreadSaved threadSaved;

class PosixPriority final : public Priority {
 public:
  void Raise() override {
    {
      // The process's nice value is one for every thread: the first raise saves it, the last
      // restore puts it back, so that no run lowers it under another one still sending.
      const std::lock_guard guard(processTurn_);
      if (raised_++ == 0) {
        savedNice_ = getpriority(PRIO_PROCESS, 0);
        setpriority(PRIO_PROCESS, 0, -20);
      }
    }
    pthread_getschedparam(pthread_self(), &threadSaved.policy, &threadSaved.param);
    sched_param fifo{};
    fifo.sched_priority = sched_get_priority_max(SCHED_FIFO);
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo);
  }

  void Restore() override {
    pthread_setschedparam(pthread_self(), threadSaved.policy, &threadSaved.param);
    const std::lock_guard guard(processTurn_);
    if (raised_ > 0 && --raised_ == 0) setpriority(PRIO_PROCESS, 0, savedNice_);
  }

 private:
  std::mutex processTurn_;
  int raised_ = 0;
  int savedNice_ = 0;
};

}  // namespace

Priority& SystemPriority() {
  static PosixPriority priority;
  return priority;
}

}  // namespace corvane
