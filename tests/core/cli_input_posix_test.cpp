// The command-line program refuses input it cannot use before it touches any port: what is no
// regular file, what is larger than its format, empty option values, a folder it cannot write.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "cli_test_fixture.h"

namespace corvane::testing {
namespace {

TEST_F(CliCommandTest, UnusableInputIsAUsageErrorBeforeAnyPortIsOpened) {
  // Input that is no regular file is never opened for reading (a FIFO would wait for a
  // writer for ever), and none is read beyond what its format can hold.
  const auto fifo = dir.path() / "pipe.rom";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto bigRom = Rom(Image(2 * 1024 * 1024 + 8));
  const auto bigNast = dir.path() / "big.nast";
  std::ofstream(bigNast, std::ios::binary) << std::string(64 * 1024 + 1, 'x');
  // Each is refused in one line; where the message names no values, a line with them follows.
  const struct {
    std::vector<std::string> args;
    int valueLines = 0;
  } cases[] = {
      {{"--port", "COM3", "flash", fifo.string()}},
      {{"--port", "COM3", "flash", "/dev/zero"}},
      {{"--port", "COM3", "flash", bigRom}},
      {{"--port", "COM3", "restore", "--yes", fifo.string()}},
      {{"--port", "COM3", "restore", "--yes", "/dev/urandom"}},
      {{"--port", "COM3", "restore", "--yes", bigNast.string()}},
      {{"--port", "", "info"}},
      {{"--port", "COM3", "--trace", "", "info"}},
      {{"--port", "COM3", "backup", "--dir", ""}},
      {{"--port", "COM3", "flash", ""}},
      {{"--port", "COM3", "backup", "--dir", "/proc"}, 1},  // a folder no one can write into
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "] ";
    SCOPED_TRACE(shown);
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'),
              (r.err.find("--help") == std::string::npos ? 1 : 2) + c.valueLines)
        << r.err;
  }
  EXPECT_TRUE(ports.opened.empty());
  EXPECT_EQ(devices.reads, 0);
  EXPECT_TRUE(line3.Writes().empty());
}

}  // namespace
}  // namespace corvane::testing
