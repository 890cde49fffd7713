#include "replug_trace.h"

#include <cstdlib>
#include <string>

namespace corvane::bench {
namespace {

constexpr int kConnect = 1;
// Where the command byte sits in a long-form request: size, address, word (2 bytes), command.
constexpr size_t kCommandByte = 4;

struct TraceLine {
  double seconds = 0;
  std::string_view tag;
  std::string_view text;
};

// "   1.070810 RX 06 FD 01 00 01 FB": the stamp, the tag and the rest.
std::optional<TraceLine> ParseLine(std::string_view line) {
  const size_t stampEnd = line.find_first_not_of(" 0123456789.");
  if (stampEnd == std::string_view::npos || stampEnd == 0 || line.size() < stampEnd + 3) {
    return std::nullopt;
  }
  TraceLine parsed;
  parsed.seconds = std::strtod(std::string(line.substr(0, stampEnd)).c_str(), nullptr);
  parsed.tag = line.substr(stampEnd, 2);
  parsed.text = line.size() > stampEnd + 3 ? line.substr(stampEnd + 3) : std::string_view{};
  return parsed;
}

// The hex byte at `index` of a frame line's bytes, or -1.
int ByteAt(std::string_view bytes, size_t index) {
  const size_t at = index * 3;
  if (bytes.size() < at + 2) return -1;
  return static_cast<int>(std::strtol(std::string(bytes.substr(at, 2)).c_str(), nullptr, 16));
}

}  // namespace

std::optional<ReplugStamps> FindReplug(std::string_view trace) {
  enum class Seen { Nothing, Back, Request } seen = Seen::Nothing;
  ReplugStamps stamps;
  while (!trace.empty()) {
    const size_t end = trace.find('\n');
    const std::string_view text = trace.substr(0, end);
    trace = end == std::string_view::npos ? std::string_view{} : trace.substr(end + 1);
    const std::optional<TraceLine> line = ParseLine(text);
    if (!line) continue;
    if (line->tag == "!!" && line->text.starts_with("the link ") &&
        line->text.ends_with(" is back")) {
      seen = Seen::Back;
      stamps.backS = line->seconds;
    } else if (seen != Seen::Nothing && line->tag == "RX" &&
               ByteAt(line->text, kCommandByte) == kConnect) {
      seen = Seen::Request;
      stamps.requestS = line->seconds;
    } else if (seen == Seen::Request && line->tag == "TX") {
      stamps.answeredS = line->seconds;
      return stamps;
    } else if (seen == Seen::Request && line->tag == "RX") {
      // The request went unanswered; the next cmdConnect counts.
      seen = Seen::Back;
    }
  }
  return std::nullopt;
}

}  // namespace corvane::bench
