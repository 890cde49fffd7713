#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <string>

#include "base/errors.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

constexpr uint64_t kLimit = 100;

std::filesystem::path MakeFile(const std::filesystem::path& path, size_t size) {
  std::ofstream(path, std::ios::binary) << std::string(size, 'x');
  return path;
}

// Reads on a thread of its own so that a read that blocks fails the test instead of hanging
// it; a reader stuck opening a FIFO is let go by opening the FIFO's other end.
std::string ReadFailure(const std::filesystem::path& path) {
  auto reading = std::async(std::launch::async, [path]() -> std::string {
    try {
      ReadWholeFile(path, kLimit);
      return "read without an error";
    } catch (const FileError& e) {
      return e.what();
    }
  });
  if (reading.wait_for(30s) != std::future_status::ready) {
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    reading.wait();
    return "blocked";
  }
  return reading.get();
}

TEST(ReadWholeFile, RefusesWhatIsNoRegularFileOfAFittingSizeWithoutWaitingOnIt) {
  TempDir dir;
  const auto fifo = dir.path() / "pipe.rom";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto zeroLink = dir.path() / "corvane.ini";
  std::filesystem::create_symlink("/dev/zero", zeroLink);

  struct Case {
    std::string name;
    std::filesystem::path path;
    std::string expected;  // a part of the message beside the file's name
  };
  const Case cases[] = {
      {"folder", dir.path(), "не обычный файл"},
      {"missing file", dir.path() / "missing.rom", "Не могу прочитать файл"},
      {"FIFO", fifo, "не обычный файл"},
      {"endless device", "/dev/zero", "не обычный файл"},
      {"random device", "/dev/urandom", "не обычный файл"},
      {"link to an endless device", zeroLink, "не обычный файл"},
      {"file over the limit", MakeFile(dir.path() / "big.nast", kLimit + 1), "слишком большой"},
  };
  for (const auto& c : cases) {
    const std::string message = ReadFailure(c.path);
    EXPECT_NE(message.find(PathToUtf8(c.path)), std::string::npos) << c.name << ": " << message;
    EXPECT_NE(message.find(c.expected), std::string::npos) << c.name << ": " << message;
  }
}

TEST(ReadWholeFile, ReadsRegularFilesUpToTheLimitWhole) {
  TempDir dir;
  for (const size_t size : {size_t{0}, size_t{1}, size_t{kLimit}}) {
    const auto path = MakeFile(dir.path() / ("f" + std::to_string(size)), size);
    EXPECT_EQ(ReadWholeFile(path, kLimit), std::vector<uint8_t>(size, 'x')) << size;
  }
  // A link to a regular file is followed.
  const auto target = MakeFile(dir.path() / "target.ini", 3);
  std::filesystem::create_symlink(target, dir.path() / "link.ini");
  EXPECT_EQ(ReadWholeFile(dir.path() / "link.ini", kLimit).size(), 3u);
}

}  // namespace
}  // namespace corvane::testing
