/*
 * Reads the text of a fault option into a FaultSpec and picks the fault that acts on a request.
 * One table of names serves both parsing and naming; RulesOf tells the parser which of value= and
 * ms= a kind takes and what it gets without them. ParseFaultSpec reads the parts first and checks
 * them against the kind afterwards, so they may follow the kind in any order. FaultPlan keeps a
 * running count per fault, so Next must be called once per request.
 */
#include "device/fault.h"

#include <array>
#include <utility>

#include "base/number_text.h"

namespace corvane::sim {
namespace {

// A kind missing here cannot be parsed and is named "?"; the list in ParseFaultSpec's error text
// is written out separately and must be kept in step.
constexpr std::array<std::pair<std::string_view, FaultKind>, 13> kKinds{{
    {"silent", FaultKind::Silent},
    {"checksum", FaultKind::Checksum},
    {"header", FaultKind::Header},
    {"busy", FaultKind::Busy},
    {"runt", FaultKind::Runt},
    {"stall", FaultKind::Stall},
    {"status", FaultKind::Status},
    {"hangup", FaultKind::Hangup},
    {"corrupt", FaultKind::Corrupt},
    {"late", FaultKind::Late},
    {"short", FaultKind::Short},
    {"duplicate", FaultKind::Duplicate},
    {"overrun", FaultKind::Overrun},
}};

// What a kind makes of value= and ms=: whether it takes them, and what it takes without them.
struct KindRules {
  bool takesValue = false;
  bool needsValue = false;
  // Checked after the default is filled in, so a kind that sets this without needsValue must also
  // set a nonzero defaultValue.
  bool valueNonZero = false;
  uint8_t defaultValue = 0;
  bool takesMs = false;
  uint32_t defaultMs = 0;
};

KindRules RulesOf(FaultKind kind) {
  KindRules rules;
  switch (kind) {
    case FaultKind::Status:
      rules.takesValue = rules.needsValue = true;
      break;
    case FaultKind::Corrupt:
      rules.takesValue = rules.valueNonZero = true;
      rules.defaultValue = 1;
      break;
    // Zero is allowed here and is the default: the reply then keeps no payload bytes.
    case FaultKind::Short:
      rules.takesValue = true;
      break;
    case FaultKind::Overrun:
      rules.takesValue = rules.valueNonZero = true;
      rules.defaultValue = 255;
      break;
    case FaultKind::Stall:
      rules.takesMs = true;
      rules.defaultMs = 500;
      break;
    case FaultKind::Late:
      rules.takesMs = true;
      rules.defaultMs = 300;
      break;
    case FaultKind::Duplicate:
      rules.takesMs = true;
      break;
    default:
      break;
  }
  return rules;
}

constexpr uint64_t kLongestFaultMs = 600000;

// Keeps empty parts: "a::b" gives "a", "" and "b", and empty text gives one empty part, so
// parts[0] exists whatever the input. The parts are views into `text` and must not outlive its
// characters.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

}  // namespace

std::string_view FaultName(FaultKind kind) {
  for (const auto& [name, k] : kKinds) {
    if (k == kind) return name;
  }
  return "?";
}

std::optional<FaultSpec> ParseFaultSpec(std::string_view text, std::string& error) {
  const auto parts = Split(text, ':');
  FaultSpec spec;
  bool known = false;
  for (const auto& [name, kind] : kKinds) {
    if (parts[0] == name) {
      spec.kind = kind;
      known = true;
    }
  }
  if (!known) {
    error =
        "unknown fault kind \"" + std::string(parts[0]) +
        "\" (silent, checksum, header, busy, runt, stall, status, hangup, corrupt, late, short, "
        "duplicate or overrun)";
    return std::nullopt;
  }
  bool haveCommand = false;
  bool haveValue = false;
  bool haveMs = false;
  for (size_t i = 1; i < parts.size(); ++i) {
    const auto eq = parts[i].find('=');
    const std::string_view key = parts[i].substr(0, eq);
    // Without '=' the whole part is the key; npos + 1 would wrap to 0 and make the number the
    // whole part too.
    const std::string_view number =
        eq == std::string_view::npos ? std::string_view() : parts[i].substr(eq + 1);
    // Puts the message into `error` itself, so a caller only has to return; `max` keeps the
    // narrowing casts below lossless.
    auto take = [&](uint64_t max) -> std::optional<uint64_t> {
      auto value = ParseWholeNumber(number, 0, max);
      if (!value) error = BadNumberText(std::string(key) + "=", number, WholeNumberWanted(0, max));
      return value;
    };
    std::optional<uint64_t> value;
    if (key == "cmd") {
      if (!(value = take(255))) return std::nullopt;
      spec.command = static_cast<uint8_t>(*value);
      haveCommand = true;
    } else if (key == "skip") {
      if (!(value = take(UINT32_MAX))) return std::nullopt;
      spec.skip = static_cast<uint32_t>(*value);
    } else if (key == "count") {
      if (!(value = take(UINT32_MAX))) return std::nullopt;
      spec.count = static_cast<uint32_t>(*value);
    } else if (key == "value") {
      if (!(value = take(255))) return std::nullopt;
      spec.value = static_cast<uint8_t>(*value);
      haveValue = true;
    } else if (key == "ms") {
      if (!(value = take(kLongestFaultMs))) return std::nullopt;
      spec.ms = static_cast<uint32_t>(*value);
      haveMs = true;
    } else {
      error = "unknown part \"" + std::string(parts[i]) + "\" (cmd=, skip=, count=, value= or ms=)";
      return std::nullopt;
    }
  }
  if (!haveCommand) {
    error = "cmd=C is missing: a fault acts on the requests with command code C";
    return std::nullopt;
  }
  const KindRules rules = RulesOf(spec.kind);
  if (haveValue && !rules.takesValue) {
    error = "value= belongs to status, corrupt, short and overrun faults only";
    return std::nullopt;
  }
  if (!haveValue && rules.needsValue) {
    error = "a status fault needs value=V, the status to answer";
    return std::nullopt;
  }
  // The default goes in before the zero check: corrupt without value= becomes 1 and passes, while
  // value=0 is refused.
  if (!haveValue) spec.value = rules.defaultValue;
  if (rules.valueNonZero && spec.value == 0) {
    error = "a " + std::string(FaultName(spec.kind)) +
            (spec.kind == FaultKind::Corrupt
                 ? " fault needs a value= other than 0: the bits it changes"
                 : " fault needs a value= other than 0: the bytes it changes");
    return std::nullopt;
  }
  if (haveMs && !rules.takesMs) {
    error = "ms= belongs to stall, late and duplicate faults only";
    return std::nullopt;
  }
  // Replaces the 500 that FaultSpec starts with: late gets 300, and kinds that take no ms= get 0.
  if (!haveMs) spec.ms = rules.defaultMs;
  if (spec.kind == FaultKind::Status && spec.command != 20) {
    error = "a status fault acts on cmdProgramRow, cmd=20";
    return std::nullopt;
  }
  if (spec.kind == FaultKind::Overrun && spec.command != 7) {
    error = "an overrun fault acts on cmdStoreRegion, cmd=7";
    return std::nullopt;
  }
  return spec;
}

FaultPlan::FaultPlan(std::vector<FaultSpec> faults) {
  for (auto& spec : faults) entries_.push_back({spec, 0});
}

std::optional<FaultSpec> FaultPlan::Next(uint8_t command) {
  std::optional<FaultSpec> chosen;
  // The loop runs on after a fault is chosen, because later faults for this command must count the
  // request too.
  for (auto& entry : entries_) {
    if (entry.spec.command != command) continue;
    const uint64_t index = entry.seen++;
    // With skip=2 and count=3, indexes 0 and 1 pass, 2 to 4 act and the rest pass. The subtraction
    // runs only once index has reached skip, so it cannot wrap.
    const bool acts = index >= entry.spec.skip &&
                      (entry.spec.count == 0 || index - entry.spec.skip < entry.spec.count);
    if (acts && !chosen) chosen = entry.spec;
  }
  return chosen;
}

}  // namespace corvane::sim
