// The command-line program's console on POSIX: ended by a signal while it writes a backup file
// or a --json stream, and standard streams that go away.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/console.h"
#include "cli/exit_status.h"
#include "cli/interrupt_state.h"
#include "cli/json_events.h"
#include "platform/files.h"
#include "support/fake_clock.h"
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

// The child is forked without being started again ("fast"), so that it works in the very folder
// the test looks at afterwards.
TEST(CliConsoleDeathTest, EndingTheProgramDuringAWriteLeavesNoTemporaryFile) {
  GTEST_FLAG_SET(death_test_style, "fast");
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

// Runs in the death test's child with standard output in `file`: an event, then the ending
// signal (or Ctrl+C `count` times); `claimed`: the run's own closing event had begun.
void JsonRunEndedBy(int signal, int count, bool claimed, const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(fd, STDOUT_FILENO);
  cli::InstallInterruptHandler();
  FakeClock clock;
  cli::JsonEvents events(cli::ConsoleOut(), clock);
  cli::ArmJsonEnding(events.SignalEndings("backup", 0));
  events.StepStarted("backup");
  if (claimed) {
    cli::ClaimJsonEnding();
    events.Finished("backup", 0, "", 5);
    cli::JsonEndingWritten();
  }
  for (int i = 0; i < count; ++i) ::raise(signal);
  ::_exit(100);  // not reached when the signal ends the program
}

std::vector<nlohmann::json> JsonLines(const std::filesystem::path& file) {
  std::vector<nlohmann::json> events;
  std::istringstream lines(FileText(file));
  for (std::string line; std::getline(lines, line);) {
    events.push_back(nlohmann::json::parse(line, nullptr, false));
  }
  return events;
}

TEST(CliConsoleDeathTest, ASignalThatEndsAJsonRunWritesTheClosingEventLast) {
  GTEST_FLAG_SET(death_test_style, "fast");
  struct Case {
    const char* name;
    int signal;
    int count;
    bool claimed;
    std::function<bool(int)> ends;
    int status;  // in the closing event
  } cases[] = {
      {"SIGTERM", SIGTERM, 1, false, ::testing::KilledBySignal(SIGTERM), 143},
      {"SIGHUP", SIGHUP, 1, false, ::testing::KilledBySignal(SIGHUP), 129},
      {"Ctrl+C twice", SIGINT, 2, false, ::testing::ExitedWithCode(cli::kExitCancelled), 3},
      {"SIGTERM after the run's own end", SIGTERM, 1, true, ::testing::KilledBySignal(SIGTERM), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto file = dir.path() / "out.json";
    EXPECT_EXIT(JsonRunEndedBy(c.signal, c.count, c.claimed, file), c.ends, "");
    const std::vector<nlohmann::json> events = JsonLines(file);
    ASSERT_EQ(events.size(), 2u) << FileText(file);
    EXPECT_EQ(events[0].at("event"), "step_started");
    EXPECT_EQ(events[1].at("event"), "finished");
    EXPECT_EQ(events[1].at("exit_status"), c.status);
    EXPECT_EQ(events[1].at("command"), "backup");
  }
}

// Runs in the death test's child: standard output is a full pipe that nobody reads, and a
// thread writes an event to it (and so waits) when the signal comes `count` times.
void EndedWhileAWriterWaits(int signal, int count) {
  int ends[2];
  if (::pipe(ends) != 0) ::_exit(10);
  ::dup2(ends[1], STDOUT_FILENO);
  ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
  const std::string block(4096, 'x');
  while (::write(ends[1], block.data(), block.size()) > 0) {
  }
  ::fcntl(ends[1], F_SETFL, 0);
  cli::InstallInterruptHandler();
  FakeClock clock;
  cli::JsonEvents events(cli::ConsoleOut(), clock);
  cli::ArmJsonEnding(events.SignalEndings("flash", 0));
  std::thread writer([&events] { events.StepStarted("flash"); });
  for (int i = 0; i < count; ++i) ::raise(signal);
  writer.join();
  ::_exit(100);  // not reached when the signal ends the program
}

// The handler ends the program however the other threads are stuck.
TEST(CliConsoleDeathTest, AReaderThatStoppedReadingNeverHoldsTheEndUp) {
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(EndedWhileAWriterWaits(SIGTERM, 1), ::testing::KilledBySignal(SIGTERM), "");
  EXPECT_EXIT(EndedWhileAWriterWaits(SIGINT, 2), ::testing::ExitedWithCode(cli::kExitCancelled),
              "");
}

// Runs in the death test's child: `stream` (1 or 2) is a pipe whose reader has gone. Exits 0
// when the failed write was noticed as a first Ctrl+C.
void WriteToAClosedPipe(int stream) {
  int ends[2];
  if (::pipe(ends) != 0) ::_exit(10);
  ::close(ends[0]);
  ::dup2(ends[1], stream);
  cli::InstallInterruptHandler();
  std::ostream& out = stream == STDOUT_FILENO ? cli::ConsoleOut() : cli::ConsoleErr();
  out << "{\"event\":\"progress\"}\n" << std::flush;
  out << "more\n" << std::flush;
  const cli::InterruptState& state = cli::Interrupts();
  ::_exit(state.OutputLost() && state.Level() == cli::kStopEverywhere ? 0 : 1);
}

TEST(CliConsoleDeathTest, AReaderThatWentAwayIsNoticedInsteadOfEndingTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(WriteToAClosedPipe(STDOUT_FILENO), ::testing::ExitedWithCode(0), "went away");
  EXPECT_EXIT(WriteToAClosedPipe(STDERR_FILENO), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace corvane::testing
