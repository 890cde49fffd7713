// What the line itself costs, without Corvane and without the emulator: a device process
// reduced to poll, read, an exact wait and write on a pseudo-terminal, and the plainest client.
// It shows how much of a round trip beyond the device's answer time is the machine's: the
// pseudo-terminal's workers, and waking a process that has slept while the device worked.
// Usage: corvane_line_probe [EXCHANGES]   (per delay; default 1000)
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "fd_exchange.h"

namespace {

using corvane::bench::ReadExactly;
using corvane::bench::WriteAll;

constexpr size_t kRequestSize = 39;
constexpr size_t kReplySize = 6;
constexpr int64_t kWatchedEndNs = 200000;
constexpr int64_t kDelaysUs[] = {0, 1000};

int64_t NowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// Sleeps until shortly before `deadline` and watches the clock for the rest, as the emulator
// does, so the device answers when it is meant to.
void WaitUntil(int64_t deadline) {
  const int64_t sleep = deadline - NowNs() - kWatchedEndNs;
  if (sleep > 0) {
    const timespec t{static_cast<time_t>(sleep / 1000000000),
                     static_cast<long>(sleep % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &t, nullptr) == EINTR) {
    }
  }
  while (NowNs() < deadline) {
  }
}

// The device: the request's first byte says how long it takes to answer, in milliseconds.
// It notes in `stamps`, shared with the client, when it has the whole request and when it
// writes its reply.
struct Stamps {
  std::atomic<int64_t> requestRead{0}, replyWritten{0};
};

[[noreturn]] void ServeDevice(int master, Stamps* stamps) {
  uint8_t request[kRequestSize];
  const uint8_t reply[kReplySize] = {6, 2, 0, 0, 0, 0};
  while (ReadExactly(master, request, sizeof request, 1000)) {
    stamps->requestRead.store(NowNs());
    WaitUntil(NowNs() + int64_t{request[0]} * 1000000);
    stamps->replyWritten.store(NowNs());
    if (!WriteAll(master, reply, sizeof reply)) throw std::runtime_error("write failed");
  }
  _exit(0);
}

struct Samples {
  std::vector<int64_t> roundTripNs, requestNs, replyNs;
};

double Percentile(std::vector<int64_t> v, double q) {
  std::sort(v.begin(), v.end());
  return static_cast<double>(v[static_cast<size_t>(q * static_cast<double>(v.size() - 1))]) / 1000;
}

}  // namespace

int main(int argc, char** argv) {
  const int exchanges = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    std::fprintf(stderr, "no pseudo-terminal\n");
    return 1;
  }
  const int line = open(ptsname(master), O_RDWR | O_NOCTTY | O_NONBLOCK);
  termios tio{};
  tcgetattr(line, &tio);
  cfmakeraw(&tio);
  tcsetattr(line, TCSANOW, &tio);
  void* shared =
      mmap(nullptr, sizeof(Stamps), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return 1;
  auto* stamps = new (shared) Stamps;
  const pid_t device = fork();
  if (device == 0) ServeDevice(master, stamps);

  // Blocks of 25 exchanges, the delays alternating, so that drift hits both alike.
  Samples samples[std::size(kDelaysUs)];
  for (int done = 0; done < exchanges; done += 25) {
    for (size_t d = 0; d < std::size(kDelaysUs); ++d) {
      for (int i = 0; i < 25; ++i) {
        uint8_t request[kRequestSize] = {static_cast<uint8_t>(kDelaysUs[d] / 1000)};
        uint8_t reply[kReplySize];
        const int64_t start = NowNs();
        if (!WriteAll(line, request, sizeof request)) throw std::runtime_error("write failed");
        size_t got = 0;
        int64_t woke = 0;
        while (got < sizeof reply) {
          pollfd p{line, POLLIN, 0};
          if (poll(&p, 1, 1000) <= 0) {
            std::fprintf(stderr, "the device did not answer\n");
            return 1;
          }
          if (woke == 0) woke = NowNs();
          const ssize_t n = read(line, reply + got, sizeof reply - got);
          if (n > 0) got += static_cast<size_t>(n);
        }
        samples[d].roundTripNs.push_back(NowNs() - start);
        samples[d].requestNs.push_back(stamps->requestRead.load() - start);
        samples[d].replyNs.push_back(woke - stamps->replyWritten.load());
      }
    }
  }
  close(line);
  close(master);
  waitpid(device, nullptr, 0);

  std::printf(
      "A device process on a pseudo-terminal that answers after an exact delay, and the\n"
      "plainest client (write, poll, read). Request: from the client's write to the device\n"
      "holding the request. Reply: from the device's write to the client's return from poll.\n"
      "| device delay | exchanges | round trip median us | p90 us | beyond the delay us "
      "| request median us | reply median us |\n"
      "|-------------:|----------:|---------------------:|-------:|--------------------:"
      "|------------------:|----------------:|\n");
  for (size_t d = 0; d < std::size(kDelaysUs); ++d) {
    const double median = Percentile(samples[d].roundTripNs, 0.5);
    std::printf("| %9lld us | %9zu | %20.1f | %6.1f | %19.1f | %17.1f | %15.1f |\n",
                static_cast<long long>(kDelaysUs[d]), samples[d].roundTripNs.size(), median,
                Percentile(samples[d].roundTripNs, 0.9), median - static_cast<double>(kDelaysUs[d]),
                Percentile(samples[d].requestNs, 0.5), Percentile(samples[d].replyNs, 0.5));
  }
  return 0;
}
