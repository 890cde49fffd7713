/*
 * Starts child programs, collects their output through pipes and turns their end into one status
 * number. RunProcess drains both outputs and then waits, while SimProcess keeps its child running
 * behind an open input pipe. Timed waits share a steady-clock deadline, and a child that outlasts
 * RunProcess or Reap is killed. A child can be reaped only once, so SimProcess keeps the result in
 * status_ and later calls return that.
 */
#include "support/sim_process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

extern char** environ;

namespace corvane::testing {
namespace {

using Steady = std::chrono::steady_clock;

// An exit code of 3 stays 3; death by SIGKILL (9) gives 137.
int DecodeStatus(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

// Never negative, because poll would take a negative timeout as waiting without end.
int MillisecondsLeft(Steady::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The -1 makes a second call harmless, and poll skips a negative descriptor.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    // Close-on-exec keeps the raw pipe ends out of the child. Otherwise it would inherit the write
    // end of its own input and never see that input end; the copies dup2 makes do not carry the
    // flag.
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    read = fds[0];
    write = fds[1];
  }
  ~Pipe() {
    CloseFd(read);
    CloseFd(write);
  }
};

constexpr int kDevNull = -1;
constexpr int kInherit = -2;

// Starts `executable`; each of the three descriptors replaces the child's standard one,
// kDevNull gives the child /dev/null there and kInherit leaves ours.
pid_t Spawn(const std::string& executable, const std::vector<std::string>& args, int in, int out,
            int err) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const int targets[3] = {0, 1, 2};
  const int sources[3] = {in, out, err};
  for (int i = 0; i < 3; ++i) {
    if (sources[i] >= 0) {
      posix_spawn_file_actions_adddup2(&actions, sources[i], targets[i]);
    } else if (sources[i] == kDevNull) {
      posix_spawn_file_actions_addopen(&actions, targets[i], "/dev/null",
                                       i == 0 ? O_RDONLY : O_WRONLY, 0);
    }
  }
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(executable.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, executable.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + executable);
  return pid;
}

// Waits for `pid` until `deadline`; nullopt when it still runs then.
std::optional<int> WaitUntil(pid_t pid, Steady::time_point deadline) {
  for (;;) {
    int raw = 0;
    const pid_t r = waitpid(pid, &raw, WNOHANG);
    if (r == pid) return DecodeStatus(raw);
    if (r < 0 && errno != EINTR) return -1;
    // Checked after waitpid, so even a deadline already past gets one look at the child.
    if (Steady::now() >= deadline) return std::nullopt;
    timespec pause{0, 2000000};
    nanosleep(&pause, nullptr);
  }
}

int KillAndWait(pid_t pid) {
  kill(pid, SIGKILL);
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  return DecodeStatus(raw);
}

}  // namespace

ProcessResult RunProcess(const std::string& executable, const std::vector<std::string>& args,
                         int timeoutMs) {
  Pipe out, err;
  const pid_t pid = Spawn(executable, args, kDevNull, out.write, err.write);
  // While we hold a write end ourselves, read never reports the end of the output and the loop
  // below would run until the deadline.
  CloseFd(out.write);
  CloseFd(err.write);
  ProcessResult result;
  const auto deadline = Steady::now() + std::chrono::milliseconds(timeoutMs);
  int* fds[2] = {&out.read, &err.read};
  std::string* sinks[2] = {&result.out, &result.err};
  // Both pipes are served together: a child blocked on a full error pipe would never finish the
  // output we were waiting for.
  while (out.read >= 0 || err.read >= 0) {
    pollfd pfds[2];
    for (int i = 0; i < 2; ++i) pfds[i] = {*fds[i], POLLIN, 0};
    const int left = MillisecondsLeft(deadline);
    const int r = poll(pfds, 2, left);
    if (r < 0 && errno == EINTR) continue;
    // On a timeout the output read so far is kept.
    if (r <= 0) break;
    for (int i = 0; i < 2; ++i) {
      if (*fds[i] < 0 || !(pfds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t n = ::read(*fds[i], buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        CloseFd(*fds[i]);
      }
    }
  }
  // A program can close its outputs before it exits, so it gets whatever remains of the same
  // deadline.
  auto status = WaitUntil(pid, deadline);
  result.status = status ? *status : KillAndWait(pid);
  return result;
}

SimProcess::SimProcess(const std::string& executable, std::vector<std::string> args) {
  // The emulator ends at the end of its standard input, so it gets a pipe that stays open
  // for as long as this object wants it running.
  Pipe in, out;
  pid_ = Spawn(executable, args, in.read, out.write, kInherit);  // its messages go to ours
  CloseFd(in.read);
  CloseFd(out.write);
  stdinFd_ = in.write;
  // Ownership has moved to stdinFd_; without this the Pipe destructor would close the descriptor
  // and end the emulator.
  in.write = -1;

  const auto deadline = Steady::now() + std::chrono::seconds(10);
  std::string line;
  // The path may arrive in pieces, so reading goes on until a newline, the end of output or the
  // deadline.
  while (line.find('\n') == std::string::npos) {
    pollfd pfd{out.read, POLLIN, 0};
    const int r = poll(&pfd, 1, MillisecondsLeft(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    char buffer[256];
    const ssize_t n = ::read(out.read, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    line.append(buffer, static_cast<size_t>(n));
  }
  const auto end = line.find('\n');
  if (end == std::string::npos || end == 0) {
    // The destructor does not run when a constructor throws, so the child and the descriptor are
    // released here.
    const int status = Stop();
    CloseFd(stdinFd_);
    throw std::runtime_error("corvane-sim printed no terminal path (exit status " +
                             std::to_string(status) + ")");
  }
  path_ = line.substr(0, end);
}

SimProcess::~SimProcess() {
  if (!status_) Stop();
  CloseFd(stdinFd_);
}

// Always leaves status_ set, by force once the timeout has passed.
int SimProcess::Reap(int timeoutMs) {
  if (status_) return *status_;
  auto status = WaitUntil(pid_, Steady::now() + std::chrono::milliseconds(timeoutMs));
  status_ = status ? *status : KillAndWait(pid_);
  return *status_;
}

int SimProcess::Stop() {
  // Once the child is reaped its pid may belong to another process, so no signal is sent then.
  if (status_) return *status_;
  kill(pid_, SIGTERM);
  return Reap(10000);
}

int SimProcess::CloseInputAndWait() {
  CloseFd(stdinFd_);
  return Reap(10000);
}

std::optional<int> SimProcess::WaitForExit(int timeoutMs) {
  if (status_) return status_;
  auto status = WaitUntil(pid_, Steady::now() + std::chrono::milliseconds(timeoutMs));
  // Unlike Reap, a timeout here kills nothing and leaves status_ empty, so the call can be
  // repeated.
  if (status) status_ = status;
  return status_;
}

}  // namespace corvane::testing
