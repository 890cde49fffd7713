#pragma once

#include <string>
#include <vector>

#include "platform/priority.h"

namespace corvane::testing {

// Records raises and restores; `log` (if given) interleaves them with other events.
class RecordingPriority final : public Priority {
 public:
  void Raise() override {
    ++raised;
    if (log) log->push_back("raise");
  }
  void Restore() override {
    ++restored;
    if (log) log->push_back("restore");
  }
  int raised = 0;
  int restored = 0;
  std::vector<std::string>* log = nullptr;
};

}  // namespace corvane::testing
