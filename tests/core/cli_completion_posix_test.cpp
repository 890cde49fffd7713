// The bash completion offers exactly the program's commands.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "cli/command.h"

namespace corvane::testing {
namespace {

TEST(CliCompletionTest, OffersEveryCommandAndNoOther) {
  std::ifstream script(CORVANE_SOURCE_DIR "/packaging/corvane-cli.bash");
  // Stops here if the script can't be opened; otherwise the empty set would show up only as a
  // confusing mismatch at the end.
  ASSERT_TRUE(script) << "packaging/corvane-cli.bash";
  std::set<std::string> offered;
  for (std::string line; std::getline(script, line);) {
    const std::string marker = "local commands=\"";
    const size_t at = line.find(marker);
    if (at == std::string::npos) continue;
    // The search starts past the marker, whose own last character is a quote. For `local
    // commands="info flash"`, at is 0, end is 26 and the 10 characters between are split.
    const size_t end = line.find('"', at + marker.size());
    std::istringstream words(line.substr(at + marker.size(), end - at - marker.size()));
    for (std::string word; words >> word;) offered.insert(word);
  }
  // Sets make order and repeats irrelevant on both sides.
  std::set<std::string> commands;
  for (const auto& entry : cli::CommandTable()) commands.insert(entry.name);
  EXPECT_EQ(offered, commands);
}

}  // namespace
}  // namespace corvane::testing
