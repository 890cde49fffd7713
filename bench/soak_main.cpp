// corvane_soak: runs N backup, flash and restore steps of corvane-cli against corvane-sim with
// random device faults, judges every outcome against the device's memory and the files, and
// reports the counts (and writes them as JSON). The seed is printed; the same seed runs the
// same steps again.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "soak_steps.h"
#include "support/temp_dir.h"

namespace {

using corvane::bench::kSoakVerdicts;
using corvane::bench::OperationName;
using corvane::bench::Soak;
using corvane::bench::SoakVerdict;
using corvane::bench::VerdictName;

// The seed stays 0 and seedGiven false until --seed is parsed. main then draws a seed from the
// clock, so an explicit "--seed 0" still counts as given.
struct Options {
  int steps = 1000;
  uint64_t seed = 0;
  bool seedGiven = false;
  std::string json;
  std::string cli = CORVANE_CLI_PATH;
  std::string sim = CORVANE_SIM_PATH;
  // A device whose every block read is answered late (the late kind "for good") makes a backup
  // take three to six minutes: each block waits for its answers, then all are confirmed on a
  // quiet line. Such a step ends, exactly; only a step still running past this is a hang.
  int timeoutMs = 600000;
  std::set<std::string> kinds;  // empty: every kind
};

// The kinds are spelled out here by hand, while ParseKinds checks against Soak::Kinds(). A kind
// added there has to be added to this text too.
const char* const kUsage =
    "Usage: corvane_soak [--steps N] [--seed S] [--json FILE] [--timeout-ms MS]\n"
    "                    [--cli PATH] [--sim PATH] [--kinds KIND,...]\n"
    "--kinds draws the faults from these kinds only: checksum, header, busy, runt, stall,\n"
    "silent, hangup, status, late, short, duplicate (default: all of them).\n"
    "--timeout-ms: a step still running after this long is a hang (600000).\n";

// "a,b,c" -> {a, b, c}; false when a name is not a fault kind of the soak.
bool ParseKinds(const std::string& text, std::set<std::string>& kinds) {
  std::istringstream parts(text);
  std::string kind;
  // An empty part in the middle, as in "busy,,stall", is looked up like any name and refused.
  // Empty text yields no part at all and is caught by the final check, because an empty set would
  // mean every kind.
  while (std::getline(parts, kind, ',')) {
    const auto& known = Soak::Kinds();
    if (std::find(known.begin(), known.end(), kind) == known.end()) return false;
    kinds.insert(kind);
  }
  return !kinds.empty();
}

// The kind of a --fault option: what comes before its first ':'.
std::string KindOf(const std::string& fault) {
  return fault.substr(0, fault.find(':'));
}

// Takes the arguments in pairs of option and value. False makes main print the usage and exit with
// 2, which is also how --help ends.
bool ParseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") return false;
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    // std::stoi and std::stoull throw on text that is no number and on one out of range; both
    // count as a usage error.
    try {
      if (arg == "--steps") {
        options.steps = std::stoi(value);
      } else if (arg == "--seed") {
        options.seed = std::stoull(value);
        options.seedGiven = true;
      } else if (arg == "--json") {
        options.json = value;
      } else if (arg == "--timeout-ms") {
        options.timeoutMs = std::stoi(value);
      } else if (arg == "--cli") {
        options.cli = value;
      } else if (arg == "--sim") {
        options.sim = value;
      } else if (arg == "--kinds") {
        if (!ParseKinds(value, options.kinds)) return false;
      } else {
        return false;
      }
    } catch (const std::exception&) {
      return false;
    }
  }
  return options.steps > 0 && options.timeoutMs > 0;
}

std::string JsonText(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    std::cerr << kUsage;
    return 2;
  }
  if (!options.seedGiven) {
    options.seed =
        static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  }
  std::string kinds;
  // The set is sorted, so "--kinds stall,busy" is printed as "busy,stall".
  for (const auto& kind : options.kinds) kinds += (kinds.empty() ? "" : ",") + kind;
  std::cout << "Fault soak: " << options.steps << " steps, seed " << options.seed
            << (kinds.empty() ? "" : ", kinds " + kinds) << std::endl;

  corvane::testing::TempDir work;
  Soak soak(options.cli, options.sim, work.path(), options.timeoutMs);
  soak.LimitKinds(options.kinds);
  try {
    // Prepare stores the fault-free results that Run judges each step against, so it has to
    // succeed before the first step.
    soak.Prepare();
  } catch (const std::exception& e) {
    std::cerr << "corvane_soak: " << e.what() << "\n";
    return 1;
  }

  // One generator feeds all steps in turn, and a step takes a varying number of draws, so a step
  // can't be replayed alone: run from the start with the same seed. The same --kinds is needed
  // too, since the limit changes what is drawn.
  std::mt19937_64 random(options.seed);
  std::array<int, kSoakVerdicts> counts{};
  // A first access through [] creates the array with all counts at zero.
  std::map<std::string, std::array<int, kSoakVerdicts>> byOperation;
  std::ostringstream problems;
  std::map<std::string, int> failureTexts;
  // Per fault kind: the steps it was in, and those of them that went wrong.
  std::map<std::string, std::pair<int, int>> byKind;
  int64_t totalMs = 0;
  for (int i = 1; i <= options.steps; ++i) {
    const auto step = soak.RandomStep(random);
    const auto result = soak.Run(step);
    totalMs += result.ms;
    const int verdict = static_cast<int>(result.verdict);
    ++counts[verdict];
    ++byOperation[OperationName(step.operation)][verdict];
    std::string faults;
    for (const auto& fault : step.faults) faults += (faults.empty() ? "" : " ") + fault;
    // A clean failure is an accepted outcome on a faulty line: the tool reported a known error and
    // the data passed the check.
    const bool wrong =
        result.verdict != SoakVerdict::Success && result.verdict != SoakVerdict::CleanFailure;
    // A set, so two faults of one kind count the step once. A step with a stall and a runt counts
    // under both, and if it goes wrong both are charged; the rows can therefore add up to more
    // than the number of steps.
    std::set<std::string> stepKinds;
    for (const auto& fault : step.faults) stepKinds.insert(KindOf(fault));
    for (const auto& kind : stepKinds) {
      ++byKind[kind].first;
      if (wrong) ++byKind[kind].second;
    }
    if (result.verdict == SoakVerdict::CleanFailure) {
      // Only the first line of the message is the key, which groups failures that differ further
      // down.
      ++failureTexts[result.detail.substr(0, result.detail.find('\n'))];
    }
    if (wrong) {
      std::cout << "step " << i << " " << OperationName(step.operation) << " [" << faults
                << "]: " << VerdictName(result.verdict) << ": " << result.detail << std::endl;
      // The separator comes before each entry but the first, so the text can go between the
      // brackets of the JSON array as it is.
      problems << (problems.tellp() > 0 ? ",\n    " : "\n    ") << "{\"step\": " << i
               << ", \"operation\": " << JsonText(OperationName(step.operation))
               << ", \"faults\": " << JsonText(faults)
               << ", \"verdict\": " << JsonText(VerdictName(result.verdict))
               << ", \"detail\": " << JsonText(result.detail) << "}";
    }
    if (i % 100 == 0) std::cout << i << " steps done" << std::endl;
  }

  std::cout << "\nOutcome          backup  flash  restore  total\n";
  for (int v = 0; v < kSoakVerdicts; ++v) {
    // The keys must match what OperationName returns. Looking them up also adds an operation that
    // never ran, with zeros, so the JSON below lists all three even after a single step.
    std::printf("%-15s %7d %6d %8d %6d\n", VerdictName(static_cast<SoakVerdict>(v)),
                byOperation["backup"][v], byOperation["flash"][v], byOperation["restore"][v],
                counts[v]);
  }
  std::cout << "\nClean failures by message:\n";
  for (const auto& [text, n] : failureTexts) std::cout << "  " << n << "  " << text << "\n";
  std::cout << "\nFault kind       steps  wrong\n";
  for (const auto& [kind, n] : byKind)
    std::printf("%-15s %6d %6d\n", kind.c_str(), n.first, n.second);
  // The time is the sum of the steps' own times, without the preparation.
  std::printf("\n%d steps in %.1f s (seed %llu)\n", options.steps, totalMs / 1000.0,
              static_cast<unsigned long long>(options.seed));

  if (!options.json.empty()) {
    std::ofstream json(options.json);
    json << "{\n  \"seed\": " << options.seed << ",\n  \"steps\": " << options.steps
         << ",\n  \"seconds\": " << totalMs / 1000.0 << ",\n  \"counts\": {";
    for (int v = 0; v < kSoakVerdicts; ++v) {
      json << (v ? ", " : "") << JsonText(VerdictName(static_cast<SoakVerdict>(v))) << ": "
           << counts[v];
    }
    json << "},\n  \"by_operation\": {";
    bool first = true;
    for (const auto& [operation, perVerdict] : byOperation) {
      json << (first ? "" : ", ") << JsonText(operation) << ": {";
      for (int v = 0; v < kSoakVerdicts; ++v) {
        json << (v ? ", " : "") << JsonText(VerdictName(static_cast<SoakVerdict>(v))) << ": "
             << perVerdict[v];
      }
      json << "}";
      first = false;
    }
    json << "},\n  \"by_kind\": {";
    first = true;
    for (const auto& [kind, n] : byKind) {
      json << (first ? "" : ", ") << JsonText(kind) << ": {\"steps\": " << n.first
           << ", \"wrong\": " << n.second << "}";
      first = false;
    }
    json << "},\n  \"problems\": [" << problems.str() << "]\n}\n";
  }
  // Each step adds to exactly one count, so the two accepted outcomes reach the number of steps
  // only when no step went wrong.
  const bool clean = counts[static_cast<int>(SoakVerdict::Success)] +
                         counts[static_cast<int>(SoakVerdict::CleanFailure)] ==
                     options.steps;
  return clean ? 0 : 1;
}
