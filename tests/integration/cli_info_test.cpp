// `corvane-cli info`, `ports`, --port and --trace as a process against corvane-sim.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/texts.h"
#include "cli_test_support.h"
#include "platform/serial_port.h"

namespace corvane::testing {
namespace {

// The type is printed in decimal, and the version as 0x with four uppercase hexadecimal digits,
// padded with zeros: `--device-version 7` comes out as 0x0007. An emulator started without options
// reports type 1, version 0x0100, and later tests that set neither value count on that.
TEST(CliInfoTest, PrintsTypeAndVersion) {
  const struct {
    std::vector<std::string> sim;
    std::string expected;
  } cases[] = {{{}, "type 1, version 0x0100\n"},
               {{"--type", "200", "--device-version", "0xABCD"}, "type 200, version 0xABCD\n"},
               {{"--type", "0", "--device-version", "7"}, "type 0, version 0x0007\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // Type and version are start options of the emulator, so each case needs its own process.
    SimProcess sim(c.sim);
    const auto result = RunCli({"--port", sim.Path(), "info"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, c.expected);
    EXPECT_EQ(result.err, "");
  }
}

// count=3 is the smallest count here that makes `info` give up: with count=2 the third attempt is
// answered and the run succeeds, as TwoFailedAttemptsAreStillAnAnswer checks. A silent device and
// a runt reply end in the same text, while a bad checksum and a bad header share another one and
// differ in the code in parentheses, 0 or 4.
TEST(CliInfoTest, LinkErrorsPrintTheProductsTextAndExitOne) {
  const struct {
    const char* fault;
    std::string text;
  } cases[] = {
      {"silent:cmd=1:count=3", std::string(text::kNoLink)},
      {"runt:cmd=1:count=3", std::string(text::kNoLink)},
      {"checksum:cmd=1:count=3", std::string(text::kExchangeError) + "(0)"},
      {"header:cmd=1:count=3", std::string(text::kExchangeError) + "(4)"},
      {"busy:cmd=1:count=3", std::string(text::kBusy)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    // A new emulator for each fault, so that one case's fault and its count do not reach into the
    // next.
    SimProcess sim({"--fault", c.fault});
    const auto result = RunCli({"--port", sim.Path(), "info"});
    EXPECT_EQ(result.status, 1);
    // Compared whole, not searched: a retry notice or any other extra line on stderr fails the
    // test too.
    EXPECT_EQ(result.err, c.text + "\n");
    EXPECT_EQ(result.out, "");
  }
}

// `info --wait` started before the device: the emulator comes up on the given path a moment
// later and is found there.
TEST(CliInfoTest, WaitFindsADeviceStartedLater) {
  TempDir dir;
  // The temp folder is new, so nothing has this name until the emulator is started with --link on
  // it.
  const std::string port = (dir.path() / "ttyCV0").string();
  CliProcess info({"--port", port, "--wait", "60", "--quiet", "info"});
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  // Wait(0) asks without waiting, and -1 means that the process is still running. Without this
  // check, a command that had already given up would show only as a wrong status further down.
  EXPECT_EQ(info.Wait(0), -1) << "info ended before the device was there: " << info.Err();
  // Type 9 and version 0x0A0B differ from the emulator's defaults, so the expected line also
  // proves that the answer came from this process.
  SimProcess sim({"--link", port, "--type", "9", "--device-version", "0x0A0B"});
  ASSERT_EQ(info.Wait(60000), 0) << info.Err();
  EXPECT_EQ(info.Out(), "type 9, version 0x0A0B\n");
}

// `info --wait` on a path that is not there yet says so under the product's message, names
// the path, and goes on waiting until the time is up.
TEST(CliInfoTest, WaitOnAPathNotThereYetNamesIt) {
  TempDir dir;
  const std::string port = (dir.path() / "ttyCV0").string();
  const auto result = RunCli({"--port", port, "--wait", "1", "info"});
  // Running out of waiting time has its own status, 3, apart from 1 for a failed exchange and 2
  // for a command line that cannot be used.
  EXPECT_EQ(result.status, 3) << result.err;
  EXPECT_NE(result.err.find(port + " does not exist yet; waiting for it to appear (--wait 1 s)\n"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("(--wait); nothing was changed"), std::string::npos) << result.err;
  // --quiet: only the ending.
  const auto quiet = RunCli({"--quiet", "--port", port, "--wait", "0.5", "info"});
  // A fraction of a second is accepted by --wait, and --quiet changes what is said, not the exit
  // status.
  EXPECT_EQ(quiet.status, 3) << quiet.err;
  EXPECT_EQ(quiet.err.find("does not exist yet"), std::string::npos) << quiet.err;
}

// The [Ports] mapping of corvane-cli.ini beside the program names the device's port.
TEST(CliInfoTest, ReadsThePortsMappingOfTheIniFileBesideItself) {
  TempDir dir;
  SimProcess sim({"--type", "4"});
  const auto program = dir.path() / "corvane-cli";
  // The ini file is looked for beside the program, so the test runs a copy in its own folder. An
  // ini file put beside the built program would remap ports for the other tests that run it.
  std::filesystem::copy_file(CORVANE_CLI_PATH, program);
  // The stream is a temporary: it is flushed and closed at the end of this statement, so the file
  // is complete before the program starts.
  std::ofstream(dir.path() / "corvane-cli.ini") << "[Ports]\r\nCOM5=" << sim.Path() << "\r\n";
  // RunProcess with the copy's path, because RunCli would not run the copy.
  const auto result = RunProcess(program.string(), {"--port", "COM5", "info"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "type 4, version 0x0100\n");
}

// The other side of the limit in LinkErrorsPrintTheProductsTextAndExitOne: two unanswered attempts
// are made good by the third, and the output is the same as from a device that answered at once.
TEST(CliInfoTest, TwoFailedAttemptsAreStillAnAnswer) {
  SimProcess sim({"--fault", "silent:cmd=1:count=2"});
  const auto result = RunCli({"--port", sim.Path(), "info"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "type 1, version 0x0100\n");
}

TEST(CliInfoTest, TraceAppendsEveryFrameWithTimeAndDirection) {
  TempDir dir;
  const auto trace = dir.path() / "cli.trace";
  SimProcess sim;
  // Both runs use one emulator and one trace path. If the second run replaced the file, one
  // exchange would be left in it and the count below would be 1.
  for (int run = 0; run < 2; ++run) {
    const auto result = RunCli({"--port", sim.Path(), "--trace", trace.string(), "info"});
    ASSERT_EQ(result.status, 0) << result.err;
  }
  const std::string text = FileText(trace);
  // One match is a whole exchange: a TX line directly followed by its RX line, each led by a
  // number for the time. `frames` therefore counts pairs, one for each run.
  const std::regex line(R"(\d+ TX 06 FD 01 00 01 FB\n\d+ RX 09 FD 01 00 01 01 00 01 F6\n)");
  std::smatch match;
  std::string rest = text;
  int frames = 0;
  while (std::regex_search(rest, match, line)) {
    ++frames;
    // `match` points into `rest`, so the next search has to start from a new string; the suffix is
    // copied out before `rest` is replaced.
    rest = match.suffix();
  }
  EXPECT_EQ(frames, 2) << text;  // appended, not replaced
}

TEST(CliInfoTest, GivenPortThatCannotBeOpenedCannotStartAndIsNotReplacedByAnother) {
  // Each is a mistake on the command line: exit 2 with one line that names the port and says
  // why, before anything else; no other device is talked to instead.
  TempDir dir;
  // A working device that no command line here names. A program that looked for another port after
  // failing on the given one could find it, print its type and exit 0.
  SimProcess other;
  SimProcess held;
  OpenFailure failure;
  // Kept open by the test process until the end of the test, so that the port is still in use when
  // the last case tries it.
  const auto holder = OpenSerialDevice(held.Path(), &failure);  // another program's port
  ASSERT_TRUE(holder) << failure.systemText;
  std::ofstream(dir.path() / "plain") << "x";
  const struct {
    std::string port;
    std::string why;
  } cases[] = {
      {"/dev/pts/no-such-terminal", "Такого устройства нет"},
      {"/dev/null", "не последовательный порт"},
      {(dir.path() / "plain").string(), "не последовательный порт"},
      {dir.path().string(), ""},
      {"/" + std::string(100000, 'x'), ""},
      {held.Path(), "занят другой программой"},
  };
  for (const auto& c : cases) {
    // Cut to 60 characters because one of the ports is a path of 100001.
    SCOPED_TRACE(c.port.substr(0, 60));
    const auto result = RunCli({"--port", c.port, "info"});
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    // The port is looked for in full, so even the very long path must appear unshortened, and
    // still on a single line.
    EXPECT_NE(result.err.find(c.port), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(c.why), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find(text::kNoFreePort), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
  }
  other.Stop();
  held.Stop();
}

// COM0 and COM33 have the right form but a number that is refused; 7x and COM7x end in a letter;
// `flash` lacks its file. Asking for help is the contrast at the end: status 0, with the text on
// stdout.
TEST(CliUsageTest, BadUsageExitsTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"--port", "COM0", "info"},
      {"--port", "COM33", "info"},
      {"--port", "7x", "info"},
      {"--port", "COM7x", "info"},
      {"--wait", "-1", "info"},
      {"--wait", "soon", "info"},
      {"flash"},
      {"--trace", "/no/such/folder/trace.txt", "--port", "COM1", "info"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const auto result = RunCli(args);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_FALSE(result.err.empty());
    EXPECT_EQ(result.out, "");
  }
  const auto help = RunCli({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("exit status: 0 done, 1 the step failed"), std::string::npos);
}

// The numbers sit just past their limits where there is one: 65536 against 65535, and 0x10, which
// is 16, against 15. 1e3 would be in range as 1000, but that notation is not accepted. The test
// creates no x.rom, so the number has to be refused before the file is missed.
TEST(CliUsageTest, BadNumbersAreNamedWithWhatTheyShouldBe) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--wait", "soon", "info"},
       "--wait needs a number of seconds from 0 to 1000000000, not \"soon\""},
      {{"--wait", "-1", "info"},
       "--wait needs a number of seconds from 0 to 1000000000, not \"-1\""},
      {{"--wait", "1e3", "info"}, "--wait needs"},
      {{"--port", "COM1", "load-a", "x.rom", "--type", "65536"},
       "--type needs a whole number from 0 to 65535 (decimal, or hexadecimal with 0x), not "
       "\"65536\""},
      {{"--port", "COM1", "load-b", "x.rom", "--type", "1", "--revision", "0x10"},
       "--revision needs a whole number from 0 to 15"},
      {{"--port", "COM1", "load-a", "x.rom", "--clock", "-5"}, "--clock needs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto result = RunCli(c.args);
    EXPECT_EQ(result.status, 2);
    // rfind with position 0 matches only at the start of the text, so `message` may be just the
    // beginning of the line, as in "--wait needs".
    EXPECT_EQ(result.err.rfind("corvane-cli: " + c.message, 0), 0u) << result.err;
    EXPECT_EQ(result.out, "");
  }
}

// The help is made from the options' and commands' own descriptions; it speaks of what the
// person sees, never of the code's names.
TEST(CliUsageTest, HelpForTheProgramAndEachCommand) {
  // Each text in `shows` is searched for by itself, which leaves the order and layout of the help
  // free to change.
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> shows;
  } cases[] = {
      {{"--help"},
       {"--port PORT", "--wait SECONDS", "info", "ports", "backup", "flash", "restore", "load-a",
        "load-b", "--clock HZ", "--yes", "exit status: 0 done"}},
      {{"-h"}, {"--port PORT", "load-b"}},
      {{"flash", "--help"}, {"Usage: corvane-cli flash", "Step 2", "FILE", "exit status"}},
      {{"restore", "-h"}, {"Usage: corvane-cli restore", "--yes", "(y/N)"}},
      {{"backup", "--help"}, {"--dir DIR", "2017_11_25_09_05.nast"}},
      {{"load-a", "--help"}, {"--clock HZ", "address 240"}},
      {{"info", "--help"}, {"type T, version 0xVVVV"}},
      {{"cycle", "--help"},
       {"1. backup", "2. flash", "3. wait", "4. restore", "names the backup file", "--dir"}},
      // Help wins over what else is wrong on the line.
      {{"flash", "--wait", "soon", "--help"}, {"Usage: corvane-cli flash"}},
      {{"--help", "frobnicate"}, {"--port PORT"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const auto result = RunCli(c.args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    for (const std::string& text : c.shows) {
      EXPECT_NE(result.out.find(text), std::string::npos) << text << " in\n" << result.out;
    }
    // Looked for in the output of every case, so a name from the code that slips into one
    // command's description is found there.
    for (const char* inner : {"cmdConnect", "ReplyTimeout", "Transact", "TSL_RS", "StepContext"}) {
      EXPECT_EQ(result.out.find(inner), std::string::npos) << inner;
    }
  }
  // One command's help is that command's, not the whole list.
  EXPECT_EQ(RunCli({"flash", "--help"}).out.find("load-b"), std::string::npos);
}

// What --all does is a long story: the program's help tells it once, not with every command
// that has the option, and a command's own help tells it when the command has --all.
TEST(CliUsageTest, TheStoryOfAllIsToldOnce) {
  const struct {
    std::vector<std::string> args;
    size_t times;
  } cases[] = {
      {{"--help"}, 1},          {{"backup", "--help"}, 1}, {{"flash", "--help"}, 1},
      {{"cycle", "--help"}, 1}, {{"info", "--help"}, 0},
  };
  // A piece of the long explanation that stands for all of it. It is searched for unbroken, so a
  // line break of the help inside these words would make the count 0.
  const std::string story = "so that its settings go back into";
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const std::string help = RunCli(c.args).out;
    size_t times = 0;
    // The search resumes one character after the last hit; starting at the hit itself would find
    // it again without end.
    for (size_t at = help.find(story); at != std::string::npos; at = help.find(story, at + 1)) {
      ++times;
    }
    EXPECT_EQ(times, c.times) << help;
  }
  // Each command's --all says in its one line where that command's logs go.
  EXPECT_NE(RunCli({"flash", "--help"}).out.find("log goes to\n"), std::string::npos);
  // The program's help names beside --all the commands that take it.
  EXPECT_NE(RunCli({"--help"}).out.find("--all (backup, flash, cycle)"), std::string::npos);
}

TEST(CliUsageTest, VersionIsTheProgramsOwn) {
  const auto result = RunCli({"--version"});
  EXPECT_EQ(result.status, 0);
  // regex_match must cover the whole output, so anything before or after the one version line
  // fails.
  EXPECT_TRUE(std::regex_match(result.out, std::regex("corvane-cli [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << result.out;
}

TEST(CliPortsTest, ListsTheGivenDeviceUnderItsNumber) {
  SimProcess sim;
  const auto result = RunCli({"--port", sim.Path(), "ports"});
  EXPECT_EQ(result.status, 0) << result.err;
  // Other ports may be listed as well, and the number is left open. The line's start and end are
  // part of the pattern, so a path ending in 1 is not taken for one ending in 12.
  EXPECT_TRUE(std::regex_search(result.out, std::regex("(^|\n)COM[0-9]+ " + sim.Path() + "\n")))
      << result.out;
}

}  // namespace
}  // namespace corvane::testing
