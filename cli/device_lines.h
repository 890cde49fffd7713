#pragma once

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
};

}  // namespace corvane::cli
