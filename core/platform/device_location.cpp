#include "platform/device_location.h"

#include "platform/port_table.h"

namespace corvane {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// A run of digits from `at`; false when there is none.
bool SkipNumber(std::string_view text, size_t& at) {
  const size_t start = at;
  while (at < text.size() && IsDigit(text[at])) ++at;
  return at > start;
}

// The text without blanks around it; empty when it holds a control character, which no name
// Windows gives a device has and which would garble a terminal.
std::string_view Clean(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return {};
  }
  return text;
}

// "COMn" exactly (the letters in either case), n a port number as Windows writes it: no
// leading zero, so that the digits are the number's.
std::optional<int> ComName(std::string_view text) {
  if (text.size() < 4 || text[3] == '0') return std::nullopt;
  for (size_t i = 0; i < 3; ++i) {
    if ((text[i] & ~0x20) != "COM"[i]) return std::nullopt;
  }
  int number = 0;
  for (const char c : text.substr(3)) {
    if (!IsDigit(c)) return std::nullopt;
    number = number * 10 + (c - '0');
    if (number > PortTable::kHighestPort) return std::nullopt;
  }
  if (!PortTable::IsPortNumber(number)) return std::nullopt;
  return number;
}

}  // namespace

std::optional<int> WindowsPortNumberOf(std::string_view portName, std::string_view friendlyName) {
  if (const std::optional<int> number = ComName(Clean(portName))) return number;
  // Windows ends the name it shows with the port: " (COM7)". Only that last part counts, as the
  // device's own product string makes up the rest and may hold anything.
  const std::string_view name = Clean(friendlyName);
  if (!name.ends_with(')')) return std::nullopt;
  const size_t open = name.rfind('(');
  if (open == std::string_view::npos) return std::nullopt;
  return ComName(name.substr(open + 1, name.size() - open - 2));
}

std::string UsbLocationFromSysfsName(std::string_view name) {
  // B-P[.P...]: the bus, a dash, then one or more hub ports separated by dots.
  size_t at = 0;
  if (!SkipNumber(name, at) || at >= name.size() || name[at] != '-') return {};
  do {
    ++at;
    if (!SkipNumber(name, at)) return {};
  } while (at < name.size() && name[at] == '.');
  return at == name.size() ? std::string(name) : std::string();
}

WindowsInstancePlace WindowsInstancePlaceOf(std::string_view keyName,
                                            std::string_view locationInformation) {
  const std::string_view key = Clean(keyName);
  const std::string_view place = Clean(locationInformation);
  WindowsInstancePlace result;
  result.location = std::string(place.empty() ? key : place);
  // Windows makes up a key name with '&' in it only for a device without a serial number.
  if (!key.empty() && key.find('&') == std::string_view::npos) result.serial = std::string(key);
  return result;
}

}  // namespace corvane
