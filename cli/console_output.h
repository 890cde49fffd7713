#pragma once

#include <atomic>
#include <functional>
#include <streambuf>
#include <string>
#include <string_view>

namespace corvane::cli {

// One of the program's standard streams (stdout or stderr) under an ostream. What is written
// is kept until the stream is flushed and then handed over in one piece, so that an event or
// a line is written whole by one call. The first write that fails (a closed pipe, a full disk)
// loses the stream: `lost` is told once, and from then on everything written is dropped
// without another try, while the run goes on.
class ConsoleOutput final : public std::streambuf {
 public:
  // `write` writes all of its bytes or reports failure; `lost` is told of the first failure.
  ConsoleOutput(std::function<bool(std::string_view bytes)> write, std::function<void()> lost);
  ~ConsoleOutput() override;

  bool Lost() const { return lost_.load(); }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override;

 private:
  void Keep(std::string_view bytes);
  void Hand();

  std::function<bool(std::string_view)> write_;
  std::function<void()> onLost_;
  std::string pending_;
  std::atomic<bool> lost_{false};
};

}  // namespace corvane::cli
