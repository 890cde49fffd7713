#pragma once

// Options whose value is a number. They are read by the one number parser every program
// shares (base/number_text.h); a bad number is a usage error (status 2) with the message every
// bad number gets.
#include <cstdint>
#include <string>

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace corvane::cli {

// Each sets `value` when the option is given; its count says whether it was.
// A whole number from `min` to `max`, in decimal or (after 0x) hexadecimal.
CLI::Option* AddWholeNumberOption(CLI::App& app, const std::string& name, uint64_t& value,
                                  uint64_t min, uint64_t max, const std::string& description);

// An amount in decimal notation with an optional fraction, from `min` to `max` (above `min`
// with `minExcluded`); `wanted` says what it is for the usage message ("a number of seconds
// from 0 to 1000000000"), marked for the catalogue with TrNoop.
struct AmountRule {
  double min;
  double max;
  bool minExcluded;
  const char* wanted;
};
CLI::Option* AddAmountOption(CLI::App& app, const std::string& name, double& value,
                             const AmountRule& rule, const std::string& description);

}  // namespace corvane::cli
