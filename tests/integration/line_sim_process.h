#pragma once

// corvane-sim --line as a child process whose output is read line by line for as long as it
// runs: the lines that say where each device is and when it comes and goes are the events the
// tests wait for.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace corvane::testing {

// "1-1.2 ttyACM1 /dev/pts/7" or "1-1.2 ttyACM1 gone".
struct DeviceLineEvent {
  std::string location;
  std::string tty;
  std::string pty;  // empty when the device left
  bool Gone() const { return pty.empty(); }
};

inline std::optional<DeviceLineEvent> ParseDeviceLineEvent(const std::string& text) {
  std::istringstream in(text);
  DeviceLineEvent event;
  std::string third, more;
  if (!(in >> event.location >> event.tty >> third) || (in >> more)) return std::nullopt;
  if (third != "gone") event.pty = third;
  return event;
}

class LineSimProcess {
 public:
  // A budget for what will come, far above what it needs, so a busy machine never misses it.
  static constexpr int kBudgetMs = 30000;

#ifdef CORVANE_SIM_PATH
  explicit LineSimProcess(const std::vector<std::string>& args)
      : LineSimProcess(CORVANE_SIM_PATH, args) {}
#endif

  // Starts the emulator and reads what it prints up to the line that names the environment.
  LineSimProcess(const std::string& executable, const std::vector<std::string>& args) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv{const_cast<char*>(executable.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
    if (rc != 0) throw std::runtime_error("cannot start corvane-sim");
    while (auto line = NextLine()) {
      if (line->rfind("CORVANE_SYSFS_ROOT=", 0) == 0) {
        environment = *line;
        const std::string sysfs = "CORVANE_SYSFS_ROOT=", dev = " CORVANE_DEV_ROOT=";
        const size_t split = line->find(dev);
        if (split != std::string::npos) {
          sysfsRoot = line->substr(sysfs.size(), split - sysfs.size());
          devRoot = line->substr(split + dev.size());
          return;
        }
        break;
      }
      started.push_back(*line);
    }
    Stop();
    throw std::runtime_error("corvane-sim --line printed no environment line");
  }

  ~LineSimProcess() {
    Stop();
    if (output_ >= 0) ::close(output_);
  }
  LineSimProcess(const LineSimProcess&) = delete;
  LineSimProcess& operator=(const LineSimProcess&) = delete;

  // The next line it prints; nullopt when none comes within the budget or it ended.
  std::optional<std::string> NextLine(int budgetMs = kBudgetMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(budgetMs);
    for (;;) {
      const auto end = pending_.find('\n');
      if (end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            deadline - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0) return std::nullopt;
      pollfd pfd{output_, POLLIN, 0};
      const int r = poll(&pfd, 1, static_cast<int>(left));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return std::nullopt;
      char buffer[512];
      const ssize_t n = ::read(output_, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      pending_.append(buffer, static_cast<size_t>(n));
    }
  }

  // The next event line; nullopt as NextLine, or for a line that is no event.
  std::optional<DeviceLineEvent> NextEvent() {
    const auto line = NextLine();
    return line ? ParseDeviceLineEvent(*line) : std::nullopt;
  }

  // SIGTERM, then waits for the end; the exit status, or 128 + the signal that ended it
  // (SIGKILL when it does not end within the budget).
  int Stop() {
    if (status_) return *status_;
    kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBudgetMs);
    int raw = 0;
    for (;;) {
      const pid_t r = waitpid(pid_, &raw, WNOHANG);
      if (r == pid_ || (r < 0 && errno != EINTR)) break;
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        while (waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
        }
        break;
      }
      const timespec pause{0, 2000000};
      nanosleep(&pause, nullptr);
    }
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    return *status_;
  }

  // The emulator's process, for what the system says of it (its processor time).
  pid_t Pid() const {
    return pid_;
  }

  std::vector<std::string> started;  // the lines before the environment's
  std::string environment;
  // The two roots the environment line names, for the programs started against the line.
  std::string sysfsRoot;
  std::string devRoot;

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string pending_;
  std::optional<int> status_;
};

}  // namespace corvane::testing
