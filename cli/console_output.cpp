#include "cli/console_output.h"

#include <utility>

namespace corvane::cli {
namespace {

// Text that is never flushed (a long table) is handed over in pieces of this size.
constexpr size_t kMaxPending = 64 * 1024;

}  // namespace

ConsoleOutput::ConsoleOutput(std::function<bool(std::string_view bytes)> write,
                             std::function<void()> lost)
    : write_(std::move(write)), onLost_(std::move(lost)) {}

ConsoleOutput::~ConsoleOutput() {
  Hand();
}

ConsoleOutput::int_type ConsoleOutput::overflow(int_type c) {
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    const char byte = traits_type::to_char_type(c);
    Keep({&byte, 1});
  }
  return traits_type::not_eof(c);
}

std::streamsize ConsoleOutput::xsputn(const char* text, std::streamsize count) {
  Keep({text, static_cast<size_t>(count)});
  return count;
}

int ConsoleOutput::sync() {
  Hand();
  return 0;
}

void ConsoleOutput::Keep(std::string_view bytes) {
  if (lost_.load()) return;
  pending_.append(bytes);
  if (pending_.size() >= kMaxPending) Hand();
}

void ConsoleOutput::Hand() {
  if (pending_.empty()) return;
  std::string bytes;
  bytes.swap(pending_);
  if (lost_.load() || write_(bytes)) return;
  // Reported as a success to the ostream all the same: the writers go on as if nothing had
  // happened, and the run's end tells that the output was lost.
  if (!lost_.exchange(true) && onLost_) onLost_();
}

}  // namespace corvane::cli
