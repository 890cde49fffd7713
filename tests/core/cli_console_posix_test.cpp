// The command-line program ended by a signal while it writes a backup file.
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cli/console.h"
#include "cli/exit_status.h"
#include "platform/files.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

int endingSignal = 0;
int endingCount = 0;

void SendEndingSignal(int) {
  for (int i = 0; i < endingCount; ++i) ::raise(endingSignal);
}

// Runs in the death test's child. The file size limit stops the write half-way with
// SIGXFSZ, whose handler sends the ending signal: the program is ended in the middle of
// writing, with the temporary file on disk.
void WriteEndedBy(int signal, int count, const std::filesystem::path& target) {
  endingSignal = signal;
  endingCount = count;
  cli::InstallInterruptHandler();
  struct sigaction action {};
  action.sa_handler = SendEndingSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGXFSZ, &action, nullptr);
  const struct rlimit limit { 1024, 1024 };
  setrlimit(RLIMIT_FSIZE, &limit);
  WriteFileAtomically(target, std::vector<uint8_t>(4066, 0x5A));
  ::_exit(100);  // not reached when the signal ends the program
}

TEST(CliConsoleDeathTest, EndingTheProgramDuringAWriteLeavesNoTemporaryFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    int signal;
    int count;
    std::function<bool(int)> ends;
  } cases[] = {
      {"SIGTERM", SIGTERM, 1, ::testing::KilledBySignal(SIGTERM)},
      {"SIGHUP", SIGHUP, 1, ::testing::KilledBySignal(SIGHUP)},
      {"Ctrl+C twice", SIGINT, 2, ::testing::ExitedWithCode(cli::kExitCancelled)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto target = dir.path() / "2026_12_17_07_30.nast";
    EXPECT_EXIT(WriteEndedBy(c.signal, c.count, target), c.ends, "");
    EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace corvane::testing
