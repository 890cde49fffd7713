#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include "platform/priority.h"

namespace corvane {
namespace {

class PosixPriority final : public Priority {
 public:
  void Raise() override {
    savedNice_ = getpriority(PRIO_PROCESS, 0);
    pthread_getschedparam(pthread_self(), &savedPolicy_, &savedParam_);
    setpriority(PRIO_PROCESS, 0, -20);
    sched_param fifo{};
    fifo.sched_priority = sched_get_priority_max(SCHED_FIFO);
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo);
  }

  void Restore() override {
    pthread_setschedparam(pthread_self(), savedPolicy_, &savedParam_);
    setpriority(PRIO_PROCESS, 0, savedNice_);
  }

 private:
  int savedNice_ = 0;
  int savedPolicy_ = SCHED_OTHER;
  sched_param savedParam_{};
};

}  // namespace

Priority& SystemPriority() {
  static PosixPriority priority;
  return priority;
}

}  // namespace corvane
