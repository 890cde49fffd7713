#pragma once

#include <functional>
#include <iosfwd>
#include <mutex>
#include <streambuf>
#include <string>

namespace corvane::cli {

// The person's text of one device among several (--all). Each line goes to the stream the
// devices share only once it is whole, after the device's prefix ("[COM3] "), while the lock
// they share is held, so lines of different devices never mix; every line is also kept for
// the device's log.
class DeviceLines final : public std::streambuf {
 public:
  DeviceLines(std::ostream& shared, std::mutex& lock, std::string prefix);

  // Shows a line left without its end (a prompt), so that nothing said is lost.
  void Close();
  // Every line shown so far, without the prefix.
  const std::string& Log() const { return log_; }
  // Also handed each whole line (without the prefix and with its end), as it is shown: the
  // device's log is written as the run goes.
  void Mirror(std::function<void(const std::string& line)> to) { mirror_ = std::move(to); }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;

 private:
  void Put(char c);
  void EndLine();

  std::ostream& shared_;
  std::mutex& lock_;
  std::string prefix_;
  std::string line_;
  std::string log_;
  std::function<void(const std::string&)> mirror_;
};

}  // namespace corvane::cli
