#include "cli/device_lines.h"

#include <ostream>
#include <utility>

namespace corvane::cli {

DeviceLines::DeviceLines(std::ostream& shared, std::mutex& lock, std::string prefix)
    : shared_(shared), lock_(lock), prefix_(std::move(prefix)) {}

void DeviceLines::Close() {
  if (!line_.empty()) EndLine();
}

DeviceLines::int_type DeviceLines::overflow(int_type c) {
  if (!traits_type::eq_int_type(c, traits_type::eof())) Put(traits_type::to_char_type(c));
  return traits_type::not_eof(c);
}

std::streamsize DeviceLines::xsputn(const char* text, std::streamsize count) {
  for (std::streamsize i = 0; i < count; ++i) Put(text[i]);
  return count;
}

void DeviceLines::Put(char c) {
  if (c == '\n') {
    EndLine();
  } else if (c == '\r') {
    // A line drawn again in place: only its last form is worth showing.
    line_.clear();
  } else {
    line_ += c;
  }
}

void DeviceLines::EndLine() {
  log_ += line_;
  log_ += '\n';
  if (mirror_) mirror_(line_ + '\n');
  // One write per line, so that not even a note of the interrupt handler lands inside it.
  const std::string whole = prefix_ + line_ + '\n';
  line_.clear();
  const std::lock_guard guard(lock_);
  shared_ << whole << std::flush;
}

}  // namespace corvane::cli
