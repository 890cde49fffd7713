#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace CLI {
class ParseError;
}  // namespace CLI

namespace corvane::cli {

// The text of a usage error CLI11 found (an unknown argument, a missing or surplus value, a
// value it could not convert), in the user's language: the error's kind tells which sentence it
// is, the values it names (options, arguments, counts) are put into the translation. A sentence
// not known here is given as CLI11 wrote it.
std::string UsageErrorText(const CLI::ParseError& error);

// The same with the catalogue's lookup given: `translate` takes a sentence's English pattern.
std::string UsageErrorText(const CLI::ParseError& error,
                           const std::function<std::string(const char*)>& translate);

// The one usage message for a bad number, in the user's language: `--type needs a whole number
// from 0 to 255 (decimal, or hexadecimal with 0x), not "x"`; `wanted` says what the option takes.
std::string BadNumberUsage(std::string_view option, std::string_view text, std::string_view wanted);
std::string WholeNumberWanted(uint64_t min, uint64_t max);

}  // namespace corvane::cli
