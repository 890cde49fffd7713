#pragma once

// What every benchmark program does around its measurement.
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <string>

namespace corvane::bench {

// Runs a benchmark program: --help or -h prints `usage` on stdout (status 0); arguments that
// `parse` refuses print it on stderr (status 2). Otherwise `run` gets a new folder under /tmp
// whose name starts with `prefix`, removed again once `run` has returned; its status is the
// program's. An exception that leaves `run` is told on stderr and gives status 1.
int RunBenchmarkProgram(int argc, char** argv, const std::string& prefix,
                        void (*usage)(std::ostream&), const std::function<bool(int, char**)>& parse,
                        const std::function<int(const std::filesystem::path& work)>& run);

// The local date and time, to the minute, with the time zone: when figures were taken.
std::string Now();

// The CPU model, the number of cores and the kernel: where figures were taken.
std::string Machine();

// The machine's load average over the last minute (0 when the system does not say).
double LoadAverage();

}  // namespace corvane::bench
