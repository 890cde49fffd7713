#pragma once

#include <memory>
#include <string>

namespace corvane {

// A claim on a name that only one running program at a time can hold. Destroying the claim
// gives the name back; the system gives it back as well when the program ends in any way,
// a crash included.
class SingleInstanceClaim {
 public:
  virtual ~SingleInstanceClaim() = default;
};

// Claims the name made of `programName` (the executable's file name, without folder).
// nullptr when another running program holds it or it cannot be claimed.
// POSIX: an advisory lock on a file named after the program in the user's runtime folder
// ($XDG_RUNTIME_DIR, else the temporary folder). Windows: a named mutex.
std::unique_ptr<SingleInstanceClaim> ClaimSingleInstance(const std::string& programName);

}  // namespace corvane
