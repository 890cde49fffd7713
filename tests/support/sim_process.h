#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane::testing {

// A program run to its end: exit status and what it printed.
struct ProcessResult {
  int status = -1;  // exit code, or 128 + signal number when a signal ended it
  std::string out;
  std::string err;
};

// Runs `executable` with `args` and standard input closed, and waits for it. A program that
// does not end within `timeoutMs` is killed (status 128 + SIGKILL).
ProcessResult RunProcess(const std::string& executable, const std::vector<std::string>& args,
                         int timeoutMs = 30000);

// The device emulator running as a child process for the life of this object. The first line
// it prints is the pseudo-terminal path; the constructor waits for it (throws
// std::runtime_error when it does not come). Destruction stops the emulator.
class SimProcess {
 public:
#ifdef CORVANE_SIM_PATH
  explicit SimProcess(std::vector<std::string> args = {})
      : SimProcess(CORVANE_SIM_PATH, std::move(args)) {}
#endif
  SimProcess(const std::string& executable, std::vector<std::string> args);
  ~SimProcess();
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;

  // The emulator's pseudo-terminal, e.g. /dev/pts/7.
  const std::string& Path() const {
    return path_;
  }
  pid_t Pid() const {
    return pid_;
  }

  // Sends SIGTERM (once) and waits for the end; returns the exit status as RunProcess does.
  // Afterwards the emulator's --save-flash / --save-settings files are complete.
  int Stop();
  // Closes the emulator's standard input, which ends it as well, and waits.
  int CloseInputAndWait();
  // Waits up to `timeoutMs` for the emulator to end by itself; nullopt while it still runs.
  std::optional<int> WaitForExit(int timeoutMs);
  std::optional<int> ExitStatus() const {
    return status_;
  }

 private:
  int Reap(int timeoutMs);

  pid_t pid_ = -1;
  int stdinFd_ = -1;
  std::string path_;
  std::optional<int> status_;
};

}  // namespace corvane::testing
