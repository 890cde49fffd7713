// What the machine does to many pseudo-terminal lines at once, without Corvane and without the
// emulator: a device process with a thread per line that answers each request 1 ms after it
// has read it, and a client process with a thread per line that sends a 39-byte request (the
// size of a chunk of firmware) and waits for the answer. Run idle, then while a spinning
// process per processor keeps the machine busy. A line's answer that takes longer than a
// request's reply budget here is a stall of the machine's own pseudo-terminal path or
// scheduler, which no client can shorten; the probe says how often that happens, how long the
// worst lasted, and on which way it was lost: to the device or back.
// Usage: corvane_pty_stall_probe [--lines N] [--seconds S] [--quick]
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "fd_exchange.h"

namespace {

using corvane::bench::ReadExactly;
using corvane::bench::WriteAll;

constexpr size_t kRequestSize = 39;
constexpr size_t kReplySize = 14;  // 6 bytes of answer, then when the device read the request
constexpr int64_t kAnswerNs = 1000000;
constexpr int64_t kChunkBudgetMs = 500;

int64_t NowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

struct Line {
  int master = -1;
  int slave = -1;
};

std::vector<Line> OpenLines(unsigned count) {
  std::vector<Line> lines(count);
  for (Line& line : lines) {
    line.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (line.master < 0 || grantpt(line.master) != 0 || unlockpt(line.master) != 0) {
      std::perror("corvane_pty_stall_probe: posix_openpt");
      std::exit(1);
    }
    line.slave = open(ptsname(line.master), O_RDWR | O_NOCTTY);
    termios tio{};
    if (line.slave < 0 || tcgetattr(line.slave, &tio) != 0) {
      std::perror("corvane_pty_stall_probe: the terminal's side");
      std::exit(1);
    }
    cfmakeraw(&tio);
    tcsetattr(line.slave, TCSANOW, &tio);
  }
  return lines;
}

// The device side: a thread per line until the client closes its side.
[[noreturn]] void ServeDevices(const std::vector<Line>& lines) {
  std::vector<std::thread> threads;
  for (const Line& line : lines) {
    threads.emplace_back([master = line.master] {
      uint8_t request[kRequestSize];
      uint8_t reply[kReplySize] = {6, 0xFD, 1, 0, 10, 0xF2};
      while (ReadExactly(master, request, sizeof request, -1)) {
        const int64_t read = NowNs();
        std::memcpy(reply + 6, &read, sizeof read);
        const timespec answer{0, kAnswerNs};
        while (clock_nanosleep(CLOCK_MONOTONIC, 0, &answer, nullptr) == EINTR) {
        }
        if (!WriteAll(master, reply, sizeof reply)) break;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  _exit(0);
}

struct Exchange {
  int64_t roundTripNs = 0;
  int64_t toDeviceNs = 0;  // from the write of the request to the device's read of it
};

struct Result {
  std::vector<Exchange> exchanges;
  unsigned unanswered = 0;  // no answer within 5 s
};

Result RunClients(const std::vector<Line>& lines, int64_t seconds) {
  std::vector<Result> perLine(lines.size());
  std::vector<std::thread> threads;
  const int64_t end = NowNs() + seconds * 1000000000;
  for (size_t i = 0; i < lines.size(); ++i) {
    threads.emplace_back([slave = lines[i].slave, &result = perLine[i], end] {
      uint8_t request[kRequestSize];
      std::memset(request, 0x27, sizeof request);
      uint8_t reply[kReplySize];
      while (NowNs() < end) {
        const int64_t sent = NowNs();
        if (!WriteAll(slave, request, sizeof request)) return;
        if (!ReadExactly(slave, reply, sizeof reply, 5000)) {
          ++result.unanswered;
          return;
        }
        int64_t read = 0;
        std::memcpy(&read, reply + 6, sizeof read);
        result.exchanges.push_back({NowNs() - sent, read - sent});
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  Result all;
  for (Result& r : perLine) {
    all.exchanges.insert(all.exchanges.end(), r.exchanges.begin(), r.exchanges.end());
    all.unanswered += r.unanswered;
  }
  return all;
}

// One spinning process per processor, as long as it lives.
class BusyMachine {
 public:
  explicit BusyMachine(bool busy) {
    if (!busy) return;
    const long processors = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
    for (long i = 0; i < processors; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~BusyMachine() {
    for (const pid_t pid : pids_) kill(pid, SIGKILL);
    for (const pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  BusyMachine(const BusyMachine&) = delete;
  BusyMachine& operator=(const BusyMachine&) = delete;

 private:
  std::vector<pid_t> pids_;
};

double Ms(int64_t ns) {
  return static_cast<double>(ns) / 1e6;
}

void Report(const char* machine, unsigned lineCount, const Result& result) {
  std::vector<int64_t> roundTrips;
  for (const Exchange& e : result.exchanges) roundTrips.push_back(e.roundTripNs);
  std::sort(roundTrips.begin(), roundTrips.end());
  const auto at = [&](double q) {
    return roundTrips.empty() ? 0.0
                              : Ms(roundTrips[static_cast<size_t>(q * (roundTrips.size() - 1))]);
  };
  const auto over = [&](int64_t ms) {
    return std::count_if(roundTrips.begin(), roundTrips.end(),
                         [&](int64_t ns) { return ns > ms * 1000000; });
  };
  const auto worst = std::max_element(
      result.exchanges.begin(), result.exchanges.end(),
      [](const Exchange& a, const Exchange& b) { return a.roundTripNs < b.roundTripNs; });
  std::printf("| %u | %s | %zu | %.2f | %.1f | %ld | %ld | %.0f | %s | %u |\n", lineCount, machine,
              result.exchanges.size(), at(0.5), at(0.99), static_cast<long>(over(100)),
              static_cast<long>(over(kChunkBudgetMs)),
              worst == result.exchanges.end() ? 0.0 : Ms(worst->roundTripNs),
              worst == result.exchanges.end()              ? "-"
              : worst->toDeviceNs * 2 > worst->roundTripNs ? "to the device"
                                                           : "back",
              result.unanswered);
  std::fflush(stdout);
}

void Usage(FILE* out) {
  std::fprintf(out,
               "usage: corvane_pty_stall_probe [--lines N] [--seconds S] [--quick]\n"
               "N pseudo-terminal lines (24) exchange requests of a firmware chunk's size with a\n"
               "device process that answers 1 ms after each, for S seconds (10) idle and S\n"
               "seconds with a spinning process per processor; prints how many answers took over\n"
               "100 ms and over the chunk's 500 ms budget, and the worst. --quick: 2 seconds.\n");
}

}  // namespace

int main(int argc, char** argv) {
  unsigned lineCount = 24;
  int64_t seconds = 10;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--lines" && i + 1 < argc) {
      lineCount = static_cast<unsigned>(std::clamp(std::atoi(argv[++i]), 1, 256));
    } else if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::clamp(std::atoi(argv[++i]), 1, 3600);
    } else if (arg == "--quick") {
      seconds = 2;
    } else if (arg == "--help" || arg == "-h") {
      Usage(stdout);
      return 0;
    } else {
      Usage(stderr);
      return 2;
    }
  }
  std::printf(
      "Pseudo-terminal lines alone: a thread per line on each side, answers 1 ms after the "
      "request, %lld s per row\n\n"
      "| lines | machine | exchanges | median ms | p99 ms | over 100 ms | over 500 ms | worst "
      "ms | worst lost on the way | unanswered |\n"
      "|---:|---|---:|---:|---:|---:|---:|---:|---|---:|\n",
      static_cast<long long>(seconds));
  for (const bool busy : {false, true}) {
    std::vector<Line> lines = OpenLines(lineCount);
    const pid_t device = fork();
    if (device == 0) {
      for (Line& line : lines) close(line.slave);
      ServeDevices(lines);
    }
    for (Line& line : lines) close(line.master);
    Result result;
    {
      BusyMachine machine(busy);
      result = RunClients(lines, seconds);
    }
    for (Line& line : lines) close(line.slave);
    kill(device, SIGKILL);
    waitpid(device, nullptr, 0);
    Report(busy ? "busy" : "idle", lineCount, result);
  }
  return 0;
}
