// corvane-sim as a program: its command line, its files, and how it ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "base/texts.h"
#include "device/sample_settings.h"
#include "integration/sim_link_support.h"
#include "integration/sim_raw_host.h"
#include "platform/files.h"
#include "support/file_contents.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kFlash = 0x1D000000;

TEST(SimProgram, ServesOnThePrintedPathAndThroughItsLink) {
  TempDir dir;
  const auto link = dir.path() / "device";
  SimProcess sim({"--type", "5", "--device-version", "0x0102", "--link", link.string()});
  EXPECT_EQ(sim.Path().rfind("/dev/pts/", 0), 0u) << sim.Path();
  EXPECT_EQ(std::filesystem::read_symlink(link), sim.Path());
  {
    SimLink host(link.string());
    EXPECT_EQ(host.Connect(), (std::pair<uint8_t, uint16_t>{5, 0x0102}));
  }
  EXPECT_EQ(sim.Stop(), 0);
  // symlink_status looks at the link itself. A plain exists() would follow it and report a
  // left-over link to a closed terminal as gone.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

// Polls every 2 ms until the link is there, or gone if `present` is false, and gives up after 20
// seconds. It checks the link itself, not its target, so a dangling link counts as present. A
// time-out shows only in the return value, so callers have to assert it.
bool WaitForLink(const std::filesystem::path& link, bool present) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::filesystem::exists(std::filesystem::symlink_status(link)) != present) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A replugged device: the reply to cmdReset still arrives, then the line and the link are gone,
// and a moment later the link leads to a new terminal where the device answers as before, or
// as the other device that came back.
TEST(SimProgram, LeavesAtTheResetAndComesBackOnItsLink) {
  const struct {
    std::vector<std::string> args;
    // `after` is what Connect must give on the new terminal: type, then version. An option left
    // out keeps the old value, as in the last case, where only the version changes.
    std::pair<uint8_t, uint16_t> after;
  } cases[] = {
      {{}, {1, 0x0100}},
      {{"--type-after-reset", "7", "--version-after-reset", "0x0300"}, {7, 0x0300}},
      {{"--version-after-reset", "0x0101"}, {1, 0x0101}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "the same device" : c.args[0]);
    TempDir dir;
    const auto link = dir.path() / "device";
    // 400 ms away is long against the 2 ms between two looks of WaitForLink, so the gap can be
    // seen.
    std::vector<std::string> args = {"--link", link.string(), "--replug-after-reset", "400"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SimProcess sim(args);
    {
      SimLink host(link.string());
      EXPECT_EQ(host.Connect(), (std::pair<uint8_t, uint16_t>{1, 0x0100}));
      EXPECT_EQ(SimLink::Outcome([&] {
                  host.Request(6);
                  host.link->Transact();
                }),
                "ok");
    }
    // Absence has to be seen first: waiting for presence straight away would be met by the old
    // link, before the device has left.
    ASSERT_TRUE(WaitForLink(link, false)) << "the link stayed";
    ASSERT_TRUE(WaitForLink(link, true)) << "the link never came back";
    const auto second = std::filesystem::read_symlink(link);
    EXPECT_EQ(second.string().rfind("/dev/pts/", 0), 0u) << second;
    {
      SimLink host(link.string());
      EXPECT_EQ(host.Connect(), c.after);
    }
    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
  }
}

// A late reply to cmdReset never reaches the new terminal: it belonged to the line the device
// left.
TEST(SimProgram, ALateReplyIsLostWhenTheDeviceLeavesTheLine) {
  TempDir dir;
  const auto link = dir.path() / "device";
  const auto trace = dir.path() / "trace.txt";
  // The reply falls due 100 ms after the request, while the device stays away for 300 ms, so it
  // has no line left to go out on.
  SimProcess sim({"--link", link.string(), "--replug-after-reset", "300", "--fault",
                  "late:cmd=6:ms=100", "--trace", trace.string()});
  {
    RawHost host(link.string());
    host.Write({RawHost::Frame(6)});
    ASSERT_TRUE(WaitForLink(link, false)) << "the link stayed";
  }
  ASSERT_TRUE(WaitForLink(link, true)) << "the link never came back";
  {
    RawHost host(link.string());
    host.Write({RawHost::Frame(1)});
    // The first frame on the new terminal has to be the answer to this connect; a stray reply to
    // command 6 would be read in its place. The payload is type 1 and version 0x0100, low byte
    // first.
    EXPECT_EQ(host.ReadFrame(), RawHost::Frame(1, {1, 0x00, 0x01}));
  }
  EXPECT_EQ(sim.Stop(), 0);
  const std::string text = FileText(trace);
  // The trace has to show the reply dropped and, below, no sign of it being sent. It is read after
  // Stop, when the program has ended and can add nothing more.
  EXPECT_NE(text.find(" !! late reply to command 6 not sent: the device left the line to restart"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("(late reply to command 6)"), std::string::npos) << text;
}

// The faults that answer a request in a way a host must not take for its reply, and another
// device after the reset, as a host sees them: the requests go out in one write, the replies
// are read in the order they come.
TEST(SimProgram, RepliesAsTheFaultsAndOptionsShapeThem) {
  const auto sample = sim::SampleSettings();
  const Bytes connect = RawHost::Frame(1);
  const Bytes connected = RawHost::Frame(1, {1, 0x00, 0x01});
  const Bytes read1 = RawHost::Frame(5, {1, 0});
  const Bytes block1 = RawHost::Frame(5, Bytes(sample.begin() + 32, sample.begin() + 64));
  const struct {
    std::vector<std::string> args;
    std::vector<Bytes> requests;
    // The replies in order of arrival. A late reply is overtaken by the one to the next request. A
    // short one carries `value` payload bytes, four of them here, or none when it is left out. A
    // duplicate's second copy follows at once, or after `ms`, here behind the reply to the read.
    // In the last case the reset comes without a replug, so the same line carries the new type and
    // version.
    std::vector<Bytes> replies;
  } cases[] = {
      {{"--fault", "late:cmd=5:ms=1000"}, {read1, connect}, {connected, block1}},
      {{"--fault", "late:cmd=5:ms=1000", "--reply-delay-us", "20000"},
       {read1, connect},
       {connected, block1}},
      {{"--fault", "short:cmd=5:value=4"},
       {read1, read1},
       {RawHost::Frame(5, Bytes(sample.begin() + 32, sample.begin() + 36)), block1}},
      {{"--fault", "short:cmd=1"}, {connect, connect}, {RawHost::Frame(1), connected}},
      {{"--fault", "duplicate:cmd=1:ms=1000"}, {connect, read1}, {connected, block1, connected}},
      {{"--fault", "duplicate:cmd=5"}, {read1, connect}, {block1, block1, connected}},
      {{"--type-after-reset", "9", "--version-after-reset", "0x0205"},
       {connect, RawHost::Frame(6), connect},
       {connected, RawHost::Frame(6), RawHost::Frame(1, {9, 0x05, 0x02})}},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const auto& arg : c.args) name += arg + " ";
    SCOPED_TRACE(name);
    SimProcess sim(c.args);
    {
      RawHost host(sim.Path());
      host.Write(c.requests);
      EXPECT_EQ(host.ReadFrames(c.replies.size()), c.replies);
    }
    EXPECT_EQ(sim.Stop(), 0);
  }
}

// A store that runs past its region: what the emulator saves at exit holds the region as
// sent and the bytes behind it inverted.
TEST(SimProgram, OverrunFaultShowsInTheSavedSettings) {
  TempDir dir;
  const auto settingsOut = dir.path() / "settings.bin";
  SimProcess sim({"--fault", "overrun:cmd=7:value=6", "--save-settings", settingsOut.string()});
  {
    RawHost host(sim.Path());
    // Index 0 and length 20 as words, low byte first, then the 20 bytes. The store that follows
    // names offset 0 and the same length.
    Bytes put = {0, 0, 20, 0};
    put.insert(put.end(), 20, 0x5A);
    host.Write({RawHost::Frame(4, put), RawHost::Frame(7, {0, 0, 20, 0})});
    EXPECT_EQ(host.ReadFrames(2), (std::vector<Bytes>{RawHost::Frame(4), RawHost::Frame(7)}));
  }
  EXPECT_EQ(sim.Stop(), 0);
  Bytes expected = sim::SampleSettings();
  std::fill(expected.begin(), expected.begin() + 20, 0x5A);
  // value=6 sets how far the store runs over: bytes 20 to 25 are inverted, as 0x0F would become
  // 0xF0. Comparing the whole file shows that byte 26 and the rest are as before.
  for (size_t i = 20; i < 26; ++i) expected[i] ^= 0xFF;
  EXPECT_EQ(FileBytes(settingsOut), expected);
}

TEST(SimProgram, WritesSettingsAndFlashAtExit) {
  TempDir dir;
  const auto settingsIn = dir.path() / "in.bin";
  Bytes initial(4096);
  // Each run of 16 bytes has its own value, up to 4095 / 16 = 255, which still fits a byte. Block
  // 3, bytes 96 to 127, therefore reads 6 sixteen times and then 7 sixteen times.
  for (size_t i = 0; i < initial.size(); ++i) initial[i] = static_cast<uint8_t>(i / 16);
  WriteFileAtomically(settingsIn, initial);
  const auto settingsOut = dir.path() / "settings.bin";
  const auto flashOut = dir.path() / "flash.bin";
  SimProcess sim({"--settings", settingsIn.string(), "--save-settings", settingsOut.string(),
                  "--save-flash", flashOut.string(), "--flash-size", "65536"});
  const Bytes row = PatternRow(9);
  {
    SimLink host(sim.Path());
    EXPECT_EQ(host.ReadBlock(3), Bytes(initial.begin() + 96, initial.begin() + 128));
    host.link->ReplyTimeout = 800;
    host.Erase(kFlash + 16384);
    EXPECT_EQ(host.WriteRow(kFlash + 16384 + 2048, row), 0);
    EXPECT_EQ(host.ProgramRow(kFlash + 65536), 2);  // the flash ends at --flash-size
    host.Put(0, Bytes(20, 0x5A));
    host.Store(0, 20);
  }
  EXPECT_EQ(sim.Stop(), 0);
  Bytes expectedSettings = initial;
  std::fill(expectedSettings.begin(), expectedSettings.begin() + 20, 0x5A);
  EXPECT_EQ(FileBytes(settingsOut), expectedSettings);
  // The file starts at the beginning of the flash and stops behind the last programmed row: 18432
  // erased bytes and 2048 of the row, 20480 in all, not the 65536 of --flash-size.
  Bytes expectedFlash(16384 + 2048, 0xFF);
  expectedFlash.insert(expectedFlash.end(), row.begin(), row.end());
  EXPECT_EQ(FileBytes(flashOut), expectedFlash);
}

TEST(SimProgram, NothingProgrammedGivesAnEmptyFlashFile) {
  TempDir dir;
  const auto flashOut = dir.path() / "flash.bin";
  const auto settingsOut = dir.path() / "settings.bin";
  SimProcess sim({"--save-flash", flashOut.string(), "--save-settings", settingsOut.string()});
  EXPECT_EQ(sim.CloseInputAndWait(), 0);  // end of standard input ends it too
  // The file ends behind the last programmed row, and without one its length is 0. The settings
  // are saved in full even though no host sent a request.
  EXPECT_TRUE(FileBytes(flashOut).empty());
  EXPECT_EQ(FileBytes(settingsOut), sim::SampleSettings());
}

TEST(SimProgram, EndsOnSigint) {
  SimProcess sim;
  ::kill(sim.Pid(), SIGINT);
  // Status 0 means that the program handled the signal and ended by itself; by default SIGINT
  // would kill it.
  EXPECT_EQ(sim.WaitForExit(10000), 0);
}

TEST(SimProgram, HangupFaultEndsTheProgram) {
  TempDir dir;
  const auto settingsOut = dir.path() / "settings.bin";
  SimProcess sim({"--fault", "hangup:cmd=1", "--save-settings", settingsOut.string()});
  {
    SimLink host(sim.Path());
    host.Request(1);
    EXPECT_EQ(SimLink::Outcome([&] { host.link->TransactOnce(); }), std::string(text::kNoLink));
  }
  // No Stop here: the program has to end of its own accord after the hangup, and still write its
  // settings.
  EXPECT_EQ(sim.WaitForExit(10000), 0);
  EXPECT_TRUE(std::filesystem::exists(settingsOut));
}

TEST(SimProgram, TraceShowsFramesRefusalsAndFaults) {
  TempDir dir;
  const auto trace = dir.path() / "trace.txt";
  // skip=1 lets the read of block 0 through, so the fault meets the read of block 1.
  SimProcess sim({"--trace", trace.string(), "--fault", "busy:cmd=5:skip=1"});
  {
    SimLink host(sim.Path());
    host.Connect();
    host.ReadBlock(0);
    host.Request(5, SimLink::Words({1}));
    EXPECT_EQ(SimLink::Outcome([&] { host.link->TransactOnce(); }), std::string(text::kBusy));
    // A frame with a wrong checksum and a good one behind it, written by hand in one go (a
    // purge between them could discard the first before the device has read it).
    const uint8_t frames[] = {0x06, 0xFD, 0x01, 0x00, 0x01, 0xFA,
                              0x06, 0xFD, 0x01, 0x00, 0x01, 0xFB};
    // Written straight to the port, past the link's own framing. The first byte is the frame's
    // length, the fifth the command, and all bytes add up to 0 modulo 256: 06+FD+01+00+01 is
    // 0x105, so FB completes the good frame to 0x200, and FA falls one short.
    host.link->Handle->Write(frames, sizeof frames);
    // The broken frame gets no reply, so the first frame to arrive answers the good one; byte 4
    // holds its command, 1.
    host.link->ReceiveFrame();
    EXPECT_EQ(host.link->ReplyBuffer[4], 1);
  }
  sim.Stop();
  const std::string text = FileText(trace);
  // The space before RX and the newline at the end make the search match a whole frame, not part
  // of a longer one.
  EXPECT_NE(text.find(" RX 06 FD 01 00 01 FB\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" TX 09 FD 01 00 01 01 00 01 F6\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" !! fault busy on command 5"), std::string::npos) << text;
  EXPECT_NE(text.find(" TX 06 FD 01 00 FF FD\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" RX 06 FD 01 00 01 FA\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" !! no reply: wrong checksum FA, the frame needs FB"), std::string::npos)
      << text;
}

TEST(SimProgram, ReplyDelayAndFlashTimingHoldTheRepliesBack) {
  // A reply cannot come sooner than the device sends it, so a budget below the delay always
  // runs out, however the machine is loaded.
  {
    // 300 ms of delay against a budget of 100 ms, which replaces the 1000 ms the SimLink
    // constructor sets.
    SimProcess sim({"--reply-delay-us", "300000"});
    SimLink host(sim.Path());
    host.link->ReplyTimeout = 100;
    host.Request(1);
    EXPECT_EQ(SimLink::Outcome([&] { host.link->TransactOnce(); }), std::string(text::kNoLink));
  }
  {
    SimProcess sim({"--flash-timing"});
    SimLink host(sim.Path());
    EXPECT_EQ(host.Connect().first, 1);
    // Shortened only after Connect, so that the 5 ms apply to the erase alone, the request that
    // --flash-timing has to hold back for longer.
    host.link->ReplyTimeout = 5;
    host.Request(2, SimLink::Long(kFlash));
    EXPECT_EQ(SimLink::Outcome([&] { host.link->TransactOnce(); }), std::string(text::kNoLink));
  }
}

TEST(SimProgram, BadCommandLinesAreRefusedWithStatus2) {
  TempDir dir;
  const auto shortSettings = dir.path() / "short.bin";
  WriteFileAtomically(shortSettings, Bytes(4095));
  const auto plainFile = dir.path() / "plain";
  // Stands where --link wants its link. Its one byte is compared after all cases, to show that the
  // program did not replace it.
  WriteFileAtomically(plainFile, Bytes{1});
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--type", "256"}, "--type needs a whole number from 0 to 255"},
      {{"--device-version", "0x10000"}, "--device-version needs a whole number from 0 to 65535"},
      {{"--device-version", "12ab"}, "--device-version needs"},
      {{"--flash-size", "1000"}, "--flash-size must be a whole number of 16384-byte pages"},
      {{"--flash-size", "0"}, "--flash-size must be"},
      {{"--reply-delay-us", "-1"}, "--reply-delay-us needs"},
      {{"--fault", "loud:cmd=1"}, "--fault loud:cmd=1: unknown fault kind"},
      {{"--fault", "silent"}, "cmd=C is missing"},
      {{"--settings", shortSettings.string()}, "the file has 4095"},
      {{"--settings", (dir.path() / "none").string()}, "--settings:"},
      {{"--save-flash", (dir.path() / "no" / "f.bin").string()}, "the folder does not exist"},
      {{"--link", plainFile.string()}, "is not a symbolic link; it is left alone"},
      {{"--loader", "c"}, "--loader is a or b"},
      {{"--loader", "a", "--device-version", "1"}, "--device-version belongs to the bootloader"},
      {{"--loader", "b", "--save-settings", "s.bin"}, "--save-settings belongs to the bootloader"},
      {{"--loader", "a", "--revision", "1"}, "--revision belongs to --loader b"},
      {{"--kept-bytes", "010203040506"}, "--kept-bytes belongs to --loader b"},
      {{"--loader", "b", "--kept-bytes", "0102"}, "--kept-bytes needs 12 hex digits"},
      {{"--loader", "b", "--revision", "16"}, "--revision needs a whole number from 0 to 15"},
      {{"--loader", "a", "--type", "65536"}, "--type needs a whole number from 0 to 65535"},
      {{"--loader", "a", "--fault", "status:cmd=20:value=1"}, "a generic loader answers no status"},
      {{"--loader", "b", "--fault", "overrun:cmd=7"}, "a generic loader has no settings memory"},
      {{"--fault", "overrun:cmd=4"}, "--fault overrun:cmd=4: an overrun fault acts on"},
      {{"--fault", "late:cmd=5:value=1"}, "value= belongs to"},
      {{"--type-after-reset", "256"}, "--type-after-reset needs a whole number from 0 to 255"},
      {{"--version-after-reset", "0x10000"}, "--version-after-reset needs a whole number"},
      {{"--loader", "a", "--type-after-reset", "1"},
       "--type-after-reset belongs to the bootloader"},
      {{"--loader", "b", "--version-after-reset", "1"}, "--version-after-reset belongs to"},
      {{"--bogus"}, "--bogus"},
      {{"extra"}, "extra"},
  };
  for (const auto& c : cases) {
    const ProcessResult result = RunProcess(CORVANE_SIM_PATH, c.args);
    EXPECT_EQ(result.status, 2) << c.message;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "") << c.message;
  }
  EXPECT_EQ(FileBytes(plainFile), Bytes{1});
  const ProcessResult help = RunProcess(CORVANE_SIM_PATH, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--fault"), std::string::npos);
  EXPECT_NE(help.out.find("--device-version N"), std::string::npos);
  // Command names of this form appear in the trace's refusals, but must not appear in the help.
  for (const char* inner : {"cmdConnect", "cmdReset"}) {
    EXPECT_EQ(help.out.find(inner), std::string::npos) << inner;
  }
  const ProcessResult version = RunProcess(CORVANE_SIM_PATH, {"--version"});
  EXPECT_EQ(version.status, 0);
  // regex_match has to cover the whole output, so extra text, or a missing newline at the end,
  // makes it fail.
  EXPECT_TRUE(std::regex_match(version.out, std::regex("corvane-sim [0-9]+\\.[0-9]+\\.[0-9]+\n")))
      << version.out;
}

}  // namespace
}  // namespace corvane::testing
