#include "device/fault.h"

#include <array>
#include <utility>

#include "base/number_text.h"

namespace corvane::sim {
namespace {

constexpr std::array<std::pair<std::string_view, FaultKind>, 9> kKinds{{
    {"silent", FaultKind::Silent},
    {"checksum", FaultKind::Checksum},
    {"header", FaultKind::Header},
    {"busy", FaultKind::Busy},
    {"runt", FaultKind::Runt},
    {"stall", FaultKind::Stall},
    {"status", FaultKind::Status},
    {"hangup", FaultKind::Hangup},
    {"corrupt", FaultKind::Corrupt},
}};

constexpr uint64_t kLongestStallMs = 600000;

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
    error = "unknown fault kind \"" + std::string(parts[0]) +
            "\" (silent, checksum, header, busy, runt, stall, status, hangup or corrupt)";
    return std::nullopt;
  }
  bool haveCommand = false;
  bool haveValue = false;
  bool haveMs = false;
  for (size_t i = 1; i < parts.size(); ++i) {
    const auto eq = parts[i].find('=');
    const std::string_view key = parts[i].substr(0, eq);
    const std::string_view number =
        eq == std::string_view::npos ? std::string_view() : parts[i].substr(eq + 1);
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
      if (!(value = take(kLongestStallMs))) return std::nullopt;
      spec.stallMs = static_cast<uint32_t>(*value);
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
  if (spec.kind == FaultKind::Corrupt) {
    if (!haveValue) spec.value = 1;
    if (spec.value == 0) {
      error = "a corrupt fault needs a value= other than 0: the bits it changes";
      return std::nullopt;
    }
  } else if (haveValue != (spec.kind == FaultKind::Status)) {
    error = spec.kind == FaultKind::Status
                ? "a status fault needs value=V, the status to answer"
                : "value= belongs to status faults only, and to corrupt faults";
    return std::nullopt;
  }
  if (spec.kind == FaultKind::Status && spec.command != 20) {
    error = "a status fault acts on cmdProgramRow, cmd=20";
    return std::nullopt;
  }
  if (haveMs && spec.kind != FaultKind::Stall) {
    error = "ms= belongs to stall faults only";
    return std::nullopt;
  }
  return spec;
}

FaultPlan::FaultPlan(std::vector<FaultSpec> faults) {
  for (auto& spec : faults) entries_.push_back({spec, 0});
}

std::optional<FaultSpec> FaultPlan::Next(uint8_t command) {
  std::optional<FaultSpec> chosen;
  for (auto& entry : entries_) {
    if (entry.spec.command != command) continue;
    const uint64_t index = entry.seen++;
    const bool acts = index >= entry.spec.skip &&
                      (entry.spec.count == 0 || index - entry.spec.skip < entry.spec.count);
    if (acts && !chosen) chosen = entry.spec;
  }
  return chosen;
}

}  // namespace corvane::sim
