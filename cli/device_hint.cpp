#include "cli/device_hint.h"

#include <algorithm>

namespace corvane::cli {
namespace {

constexpr std::string_view kProgram = "corvane-cli ";

bool IsCommandLetter(char c) {
  return (c >= 'a' && c <= 'z') || c == '-';
}

// Locations are "1-1.4.2" or "Port_#0002.Hub_#0004"; a Windows instance key such as
// "6&1a2b3c4d&0&2" holds '&', which both cmd and sh take for their own.
std::string ShellWord(std::string_view location) {
  const bool plain = std::all_of(location.begin(), location.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
           c == '-' || c == '_' || c == '#';
  });
  if (plain && !location.empty() && location.front() != '#') return std::string(location);
  return '"' + std::string(location) + '"';
}

}  // namespace

std::string NamingDevice(std::string_view text, std::string_view location) {
  if (location.empty()) return std::string(text);
  const std::string option = " --device " + ShellWord(location);
  std::string result;
  size_t from = 0;
  for (size_t at = text.find(kProgram); at != std::string_view::npos;
       at = text.find(kProgram, from)) {
    size_t end = at + kProgram.size();
    while (end < text.size() && IsCommandLetter(text[end])) ++end;
    result.append(text.substr(from, end - from));
    // Only a command is followed by the option; "corvane-cli " closing a sentence is left be.
    if (end > at + kProgram.size()) result += option;
    from = end;
  }
  result.append(text.substr(from));
  return result;
}

}  // namespace corvane::cli
