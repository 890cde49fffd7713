#include "cli/usage_error_text.h"

#include <CLI/CLI.hpp>

#include <optional>
#include <regex>
#include <string_view>
#include <vector>

#include "base/format.h"
#include "platform/translation.h"

namespace corvane::cli {
namespace {

// One sentence CLI11 writes: its English as a pattern whose groups are the values, and the
// same English for the catalogue with %1, %2... for those values, in that order (so that
// without a translation the text is CLI11's own, word for word).
struct Sentence {
  const char* english;
  const char* text;
};

// The sentences of each kind of error, as CLI11 2.x words them.
const Sentence kExtras[] = {
    {R"(The following argument was not expected: (.*))",
     TrNoop("The following argument was not expected: %1")},
    {R"(The following arguments were not expected: (.*))",
     TrNoop("The following arguments were not expected: %1")},
};
const Sentence kRequired[] = {
    {R"(A subcommand is required)", TrNoop("A subcommand is required")},
    {R"(Requires at least (\d+) subcommands)", TrNoop("Requires at least %1 subcommands")},
    {R"((.*) is required)", TrNoop("%1 is required")},
};
const Sentence kMismatch[] = {
    {R"(Expected exactly (-?\d+) arguments to (.*), got (\d+))",
     TrNoop("Expected exactly %1 arguments to %2, got %3")},
    {R"(Expected at least (-?\d+) arguments to (.*), got (\d+))",
     TrNoop("Expected at least %1 arguments to %2, got %3")},
    {R"((.*): At least (\d+) required but received (\d+))",
     TrNoop("%1: At least %2 required but received %3")},
    {R"((.*): At Most (\d+) required but received (\d+))",
     TrNoop("%1: At Most %2 required but received %3")},
    {R"((.*): (\d+) required (.*) missing)", TrNoop("%1: %2 required %3 missing")},
    {R"((.*) was given a disallowed flag override)",
     TrNoop("%1 was given a disallowed flag override")},
};
const Sentence kConversion[] = {
    {R"(The value (.*) is not an allowed value for (.*))",
     TrNoop("The value %1 is not an allowed value for %2")},
    {R"(Could not convert: (.*) = (.*))", TrNoop("Could not convert: %1 = %2")},
    {R"((.*): too many inputs for a flag)", TrNoop("%1: too many inputs for a flag")},
    {R"((.*): Should be true/false or a number)", TrNoop("%1: Should be true/false or a number")},
};
const Sentence kRequires[] = {{R"((.*) requires (.*))", TrNoop("%1 requires %2")}};
const Sentence kExcludes[] = {{R"((.*) excludes (.*))", TrNoop("%1 excludes %2")}};

using Translate = std::function<std::string(const char*)>;

template <size_t N>
std::optional<std::string> Match(const std::string& what, const Sentence (&sentences)[N],
                                 const Translate& translate) {
  for (const Sentence& sentence : sentences) {
    std::smatch found;
    if (!std::regex_match(what, found, std::regex(sentence.english))) continue;
    std::vector<std::string> values;
    for (size_t i = 1; i < found.size(); ++i) values.push_back(found[i].str());
    // FormatValues takes up to nine values; CLI11's sentences carry at most three.
    const auto at = [&values](size_t i) -> std::string_view {
      return i < values.size() ? std::string_view(values[i]) : std::string_view();
    };
    return FormatValues(translate(sentence.text), {at(0), at(1), at(2)});
  }
  return std::nullopt;
}

}  // namespace

std::string UsageErrorText(const CLI::ParseError& error) {
  return UsageErrorText(error, [](const char* english) { return std::string(Tr(english)); });
}

std::string UsageErrorText(const CLI::ParseError& error, const Translate& translate) {
  const std::string what = error.what();
  std::optional<std::string> text;
  if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
    text = Match(what, kExtras, translate);
  } else if (dynamic_cast<const CLI::RequiredError*>(&error)) {
    text = Match(what, kRequired, translate);
  } else if (dynamic_cast<const CLI::ArgumentMismatch*>(&error)) {
    text = Match(what, kMismatch, translate);
  } else if (dynamic_cast<const CLI::ConversionError*>(&error)) {
    text = Match(what, kConversion, translate);
  } else if (dynamic_cast<const CLI::RequiresError*>(&error)) {
    text = Match(what, kRequires, translate);
  } else if (dynamic_cast<const CLI::ExcludesError*>(&error)) {
    text = Match(what, kExcludes, translate);
  }
  // A ValidationError is "OPTION: why", the why written by the program's own check in the
  // user's language already.
  return text ? *text : what;
}

std::string BadNumberUsage(std::string_view option, std::string_view text,
                           std::string_view wanted) {
  return FormatValues(Tr("%1 needs %2, not \"%3\""), {option, wanted, text});
}

std::string WholeNumberWanted(uint64_t min, uint64_t max) {
  return FormatValues(Tr("a whole number from %1 to %2 (decimal, or hexadecimal with 0x)"),
                      {std::to_string(min), std::to_string(max)});
}

}  // namespace corvane::cli
