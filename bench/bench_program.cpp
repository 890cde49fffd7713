/*
 * Carries a benchmark from its arguments to its exit status: help first, then parsing, then a work
 * folder that exists only around the measurement. The remaining functions describe when and where
 * the figures were taken, from the clock, the kernel and /proc/cpuinfo.
 */
#include "bench_program.h"

#include <stdlib.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <vector>

namespace corvane::bench {

int RunBenchmarkProgram(int argc, char** argv, const std::string& prefix,
                        void (*usage)(std::ostream&), const std::function<bool(int, char**)>& parse,
                        const std::function<int(const std::filesystem::path& work)>& run) {
  // Help is looked for before parsing, so it wins even beside arguments that `parse` would refuse.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      usage(std::cout);
      return 0;
    }
  }
  if (!parse(argc, argv)) {
    usage(std::cerr);
    return 2;
  }
  std::string pattern = "/tmp/" + prefix + "-XXXXXX";
  // mkdtemp replaces the six X in place, so it needs a writable copy that ends in a null byte.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) {
    std::cerr << "cannot create a work folder in /tmp\n";
    return 1;
  }
  const std::filesystem::path work = name.data();
  int status = 1;
  try {
    status = run(work);
  } catch (const std::exception& error) {
    std::cerr << prefix << " failed: " << error.what() << "\n";
  }
  // With an error code, remove_all reports a failed removal there instead of throwing, and the
  // status of the run stands.
  std::error_code ignored;
  std::filesystem::remove_all(work, ignored);
  return status;
}

std::string Now() {
  const time_t t = time(nullptr);
  tm local{};
  localtime_r(&t, &local);
  char text[64];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M %Z", &local);
  return text;
}

std::string Machine() {
  std::string model = "unknown CPU";
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) == 0) {
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  utsname name{};
  uname(&name);
  return model + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores, Linux " +
         name.release;
}

double LoadAverage() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : 0;
}

}  // namespace corvane::bench
