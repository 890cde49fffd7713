/*
 * Returns the current local time, or an all-zero tm when conversion fails.
 */
#include "platform/local_time.h"

namespace corvane {

std::tm LocalTimeNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (::localtime_s(&local, &now) != 0) return std::tm{};
  return local;
}

}  // namespace corvane
