// The program's standard streams: written in one piece at each flush, and lost for good at
// the first write that fails.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "cli/console_output.h"

namespace corvane::testing {
namespace {

struct Stream {
  explicit Stream(int failFrom = 0)
      : buffer(
            [this, failFrom](std::string_view bytes) {
              writes.emplace_back(bytes);
              return failFrom == 0 || static_cast<int>(writes.size()) < failFrom;
            },
            [this] { ++lost; }),
        out(&buffer) {}
  std::vector<std::string> writes;  // every write tried, failed ones included
  int lost = 0;
  cli::ConsoleOutput buffer;
  std::ostream out;
};

TEST(ConsoleOutputTest, WhatIsWrittenGoesOutInOnePieceAtEachFlush) {
  Stream s;
  s.out << "{\"event\":" << '"' << "progress"
        << "\"}" << '\n';
  EXPECT_TRUE(s.writes.empty());
  s.out << std::flush;
  s.out << std::flush;  // nothing new, nothing written
  s.out << "second\n" << std::flush;
  EXPECT_EQ(s.writes, (std::vector<std::string>{"{\"event\":\"progress\"}\n", "second\n"}));
  // Text that is never flushed does not pile up without end.
  for (int i = 0; i < 100; ++i) s.out << std::string(1024, 'x');
  EXPECT_GE(s.writes.size(), 3u);
  s.out << std::flush;
  size_t total = 0;
  for (size_t i = 2; i < s.writes.size(); ++i) total += s.writes[i].size();
  EXPECT_EQ(total, 100u * 1024);
}

TEST(ConsoleOutputTest, TheFirstFailedWriteLosesTheStreamAndNothingMoreIsTried) {
  Stream s(2);
  s.out << "one\n" << std::flush;
  EXPECT_EQ(s.lost, 0);
  s.out << "two\n" << std::flush;
  EXPECT_EQ(s.lost, 1);
  EXPECT_TRUE(s.buffer.Lost());
  for (int i = 0; i < 3; ++i) s.out << "more\n" << std::flush;
  EXPECT_EQ(s.writes, (std::vector<std::string>{"one\n", "two\n"}));
  EXPECT_EQ(s.lost, 1);
  // The writers are not stopped: the stream stays good for them.
  EXPECT_TRUE(s.out.good());
}

TEST(ConsoleOutputTest, WhatIsLeftIsWrittenAtTheEnd) {
  std::vector<std::string> writes;
  {
    cli::ConsoleOutput buffer(
        [&writes](std::string_view bytes) {
          writes.emplace_back(bytes);
          return true;
        },
        {});
    std::ostream out(&buffer);
    out << "unflushed";
  }
  EXPECT_EQ(writes, std::vector<std::string>{"unflushed"});
}

}  // namespace
}  // namespace corvane::testing
