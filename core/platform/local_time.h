#pragma once

#include <ctime>

namespace corvane {

// The local date and time now, as std::localtime gives them, but into the caller's own struct:
// threads (the devices of `--all`) that name backups at the same moment never share a result.
// A time the system cannot convert gives a zeroed struct.
std::tm LocalTimeNow();

}  // namespace corvane
