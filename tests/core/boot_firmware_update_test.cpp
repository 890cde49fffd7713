// The firmware update, request by request, on a fake device.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/texts.h"
#include "boot/firmware_image.h"
#include "boot/firmware_update.h"
#include "boot_test_fixture.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

// Runs the whole firmware update against a scripted host and a fake device, then compares the
// requests sent, the messages shown and the state left behind. A test writes an image to a
// temporary file, sets up silences, statuses or a cancel, and starts the run. The expected path is
// connect, take the file, compare type and version, write the whole pages, then mark the settings
// header and reset. Host and device live in one fixture, so tests that run several cases must
// reset both between runs.
constexpr uint32_t kBase = 0x9D000000;

// An image for type 7, version 0x0203 (the fake device's) of `size` bytes whose every row
// differs from every other.
std::vector<uint8_t> Image(size_t size, uint8_t type = 7, uint16_t version = 0x0203,
                           uint32_t base = kBase) {
  std::vector<uint8_t> bytes(size);
  // i * 7 repeats after 256 bytes; adding i / 2048 gives each row its own shift. Row 1 starts at
  // byte 2048, where i * 7 is a multiple of 256, so its first byte is 1 while row 0 starts with 0.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 2048);
  // Shorter images get no trailer, which lets the tests for unusable files ask for 0 or 6 bytes
  // without writing before the start of the vector.
  if (size >= 7) {
    const uint8_t trailer[] = {type,
                               static_cast<uint8_t>(version),
                               static_cast<uint8_t>(version >> 8),
                               static_cast<uint8_t>(base),
                               static_cast<uint8_t>(base >> 8),
                               static_cast<uint8_t>(base >> 16),
                               static_cast<uint8_t>(base >> 24)};
    std::copy(std::begin(trailer), std::end(trailer), bytes.end() - 7);
  }
  return bytes;
}

class FirmwareUpdateTest : public ::testing::Test {
 protected:
  // Writes `bytes` as the file the person picks.
  void Choose(const std::vector<uint8_t>& bytes) {
    const auto path = dir.path() / "image.rom";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Flushes the bytes to disk before the update opens the same path.
    out.close();
    f.host.fileToChoose = path;
  }
  // Keeps the complete result in last, so a test can check the failure reason and message after
  // comparing the returned outcome. If the update throws, last still holds the result of the run
  // before.
  StepOutcome Run(std::optional<ExpectedDevice> expected = std::nullopt) {
    auto context = f.Context();
    context.expectedDevice = expected;
    last = RunFirmwareUpdate(context,
                             FileFromDialog(f.host, FileKind::Firmware, kMaxFirmwareFileSize));
    return last.outcome;
  }
  StepResult last;
  // After every way out that began the connection: window freed, port closed.
  void ExpectCleanedUp() {
    // The count belongs to the current host, so a test with several runs has to replace f.host
    // before each one or this sees more than one window.
    EXPECT_EQ(f.host.progressWindowsCreated, 1);
    EXPECT_FALSE(f.host.progress.alive);
    EXPECT_FALSE(f.link->Opened);
    EXPECT_FALSE(f.link->Handle);
    // Freeing the window must be the last thing logged: a message shown after it would fail here.
    EXPECT_EQ(f.host.log.back(), "progress: freed");
  }
  // The message was shown while the window was still up.
  void ExpectShownBeforeCleanUp(const std::string& line) {
    const auto& log = f.host.log;
    const auto shown = std::find(log.begin(), log.end(), line);
    const auto freed = std::find(log.begin(), log.end(), "progress: freed");
    // Both searches return end() when nothing matches. A missing "freed" line would therefore pass
    // the order check below; ExpectCleanedUp, which the callers run next, is what catches that.
    EXPECT_NE(shown, log.end()) << line;
    EXPECT_LT(shown, freed);
  }
  // Counts pauses of exactly this length since the fixture was made. Replacing f.host does not
  // reset the clock, so the count fits tests with a single run.
  size_t Sleeps(uint32_t ms) const {
    const auto& s = f.clock.Sleeps();
    return static_cast<size_t>(std::count(s.begin(), s.end(), ms));
  }
  const std::vector<BootRequest> Requests(uint8_t command) const {
    return f.device.Requests(command);
  }

  TempDir dir;
  BootFixture f;
};

// The commands of one page: erase, then for each row 64 chunks and the program command.
std::vector<uint8_t> PageCommands() {
  // One page makes 1 + 8 * (64 + 1) = 521 commands. The 64 chunks of 32 bytes fill one 2048-byte
  // row, which is programmed before the next row's chunks are loaded.
  std::vector<uint8_t> commands{cmdErasePage};
  for (int row = 0; row < 8; ++row) {
    commands.insert(commands.end(), 64, cmdLoadChunk);
    commands.push_back(cmdProgramRow);
  }
  return commands;
}

std::vector<uint8_t> ExpectedCommands(size_t pages) {
  // The connect and the four closing commands are there even for zero pages, so the list has 5
  // entries then and 526 for one page.
  std::vector<uint8_t> commands{cmdConnect};
  for (size_t p = 0; p < pages; ++p) {
    const auto page = PageCommands();
    commands.insert(commands.end(), page.begin(), page.end());
  }
  commands.insert(commands.end(), {cmdReadBlock, cmdPutBuffer, cmdStoreRegion, cmdReset});
  return commands;
}

TEST_F(FirmwareUpdateTest, SendsEveryWholePageRowByRowThenTheClosingSteps) {
  // 16383 bytes hold no whole page, yet the closing steps still run. In the other two cases the
  // seven bytes after the last whole page hold the trailer and are not sent to the device.
  const struct {
    size_t size;
    size_t pages;
  } cases[] = {{16383, 0}, {16384 + 7, 1}, {3 * 16384 + 7, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // Clears the messages, log and window count of the previous case. It has to come before
    // Choose, which stores the file's path in the host.
    f.host = ScriptedHost{};
    f.device.requests.clear();
    const auto image = Image(c.size);
    Choose(image);
    EXPECT_EQ(Run(), StepOutcome::Completed);
    EXPECT_EQ(f.device.Commands(), ExpectedCommands(c.pages));

    const auto erases = Requests(cmdErasePage);
    const auto chunks = Requests(cmdLoadChunk);
    const auto programs = Requests(cmdProgramRow);
    ASSERT_EQ(erases.size(), c.pages);
    ASSERT_EQ(chunks.size(), c.pages * 512);
    ASSERT_EQ(programs.size(), c.pages * 8);
    for (size_t page = 0; page < c.pages; ++page) {
      // The trailer's base 0x9D000000 is sent as the physical address 0x1D000000, so page 2 is
      // erased at 0x1D008000.
      EXPECT_EQ(erases[page].Long(0), 0x1D000000u + page * 16384);
      EXPECT_EQ(erases[page].replyTimeout, 800);
      for (size_t row = 0; row < 8; ++row) {
        const auto& program = programs[page * 8 + row];
        EXPECT_EQ(program.Long(0), 0x1D000000u + page * 16384 + row * 2048);
        EXPECT_EQ(program.replyTimeout, 800);
        for (size_t chunk = 0; chunk < 64; ++chunk) {
          const auto& request = chunks[(page * 8 + row) * 64 + chunk];
          // Page 1, row 2, chunk 3 starts at 16384 + 4096 + 96 = 20576 in the file.
          const size_t offset = page * 16384 + row * 2048 + chunk * 32;
          // One byte of chunk index plus 32 bytes of data. The test stops here on another length,
          // since the comparison below takes its length from the payload and a longer one could
          // run past the end of the image.
          ASSERT_EQ(request.payload.size(), 33u);
          EXPECT_EQ(request.payload[0], chunk);
          EXPECT_TRUE(std::equal(request.payload.begin() + 1, request.payload.end(),
                                 image.begin() + static_cast<ptrdiff_t>(offset)));
          EXPECT_EQ(request.replyTimeout, 500);
        }
      }
    }
    // Page 2, row 3 lies 32768 + 6144 = 38912 = 0x9800 bytes above the base, so 0x1D009800 goes
    // out with its low byte first.
    if (c.pages == 3) {
      EXPECT_EQ(programs[2 * 8 + 3].payload, (std::vector<uint8_t>{0x00, 0x98, 0x00, 0x1D}));
    }
    EXPECT_EQ(f.host.infos, std::vector<std::string>{std::string(text::kFirmwareDone)});
    EXPECT_TRUE(f.host.errors.empty());
    ExpectShownBeforeCleanUp("info: " + std::string(text::kFirmwareDone));
    ExpectCleanedUp();
  }
}

TEST_F(FirmwareUpdateTest, ShowsTheStepsOnTheProgressWindow) {
  Choose(Image(16384));
  EXPECT_EQ(Run(), StepOutcome::Completed);
  // The first two labels belong to the connecting phase and are set before the file is taken; the
  // version and loading labels follow once there is an image to compare and write.
  EXPECT_EQ(f.host.progress.labels,
            (std::vector<std::string>{std::string(text::kCannotConnect), "",
                                      std::string(text::kDeterminingVersion),
                                      std::string(text::kLoadingFirmware)}));
  EXPECT_TRUE(f.host.progress.gaugeVisible);
  EXPECT_FALSE(f.host.progress.cancelVisible);
  EXPECT_EQ(f.host.fileDialogs, std::vector<FileKind>{FileKind::Firmware});
}

TEST_F(FirmwareUpdateTest, GaugeMovesOncePerPageRoundingHalvesToEven) {
  // With eight pages the exact values 12.5, 37.5, 62.5 and 87.5 fall on halves and go to the even
  // neighbour: 12, 38, 62 and 88. Rounding halves up would give 13 and 63. Three pages cover the
  // ordinary case, 33.3 and 66.7.
  const struct {
    size_t pages;
    std::vector<int> perPage;
  } cases[] = {{3, {33, 67, 100}}, {8, {12, 25, 38, 50, 62, 75, 88, 100}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pages);
    f.host = ScriptedHost{};
    Choose(Image(c.pages * 16384 + 7));
    EXPECT_EQ(Run(), StepOutcome::Completed);
    // The gauge starts at 0 and is then set eight times per page, as many times as a page has
    // rows, with the value changing only from page to page.
    std::vector<int> expected{0};
    for (int value : c.perPage) expected.insert(expected.end(), 8, value);
    EXPECT_EQ(f.host.progress.gauge, expected);
  }
}

TEST_F(FirmwareUpdateTest, TrailerInsideTheLastWholePageIsProgrammed) {
  // The size is an exact multiple of a page, so the trailer is the last seven bytes of page 1, not
  // a tail left over after it. The final chunk, index 63, must carry it.
  const auto image = Image(2 * 16384);
  Choose(image);
  EXPECT_EQ(Run(), StepOutcome::Completed);
  const auto last = Requests(cmdLoadChunk).back();
  EXPECT_EQ(last.payload[0], 63);
  EXPECT_TRUE(std::equal(last.payload.end() - 7, last.payload.end(), image.end() - 7));
}

TEST_F(FirmwareUpdateTest, TypeOrVersionMismatchErasesNothing) {
  // The fake device reports type 7, version 0x0203. The last case swaps the two version bytes, so
  // it would be accepted if one side were read in the wrong byte order.
  const struct {
    const char* why;
    uint8_t type;
    uint16_t version;
  } cases[] = {{"type", 8, 0x0203},
               {"version one higher on the device", 7, 0x0202},
               {"version byte order", 7, 0x0302}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    f.host = ScriptedHost{};
    f.device.requests.clear();
    Choose(Image(16384 + 7, c.type, c.version));
    EXPECT_EQ(Run(), StepOutcome::Failed);
    EXPECT_EQ(f.host.errors, std::vector<std::string>{std::string(text::kTypeMismatch)});
    // Nothing but the connect goes out: the comparison has to come before the first erase, while
    // the device still holds its old firmware.
    EXPECT_EQ(f.device.Commands(), std::vector<uint8_t>{cmdConnect});
    EXPECT_TRUE(f.host.infos.empty());
    ExpectShownBeforeCleanUp("error: " + std::string(text::kTypeMismatch));
    ExpectCleanedUp();
  }
}

TEST_F(FirmwareUpdateTest, EraseFailingTwiceThenSucceedingProgramsThePage) {
  Choose(Image(16384));
  f.device.silent[cmdErasePage] = 6;  // two failed commands of three exchange attempts each
  EXPECT_EQ(Run(), StepOutcome::Completed);
  const auto erases = Requests(cmdErasePage);
  ASSERT_EQ(erases.size(), 7u);
  // A repeated erase must aim at the same page; moving on after a failure would leave page 0
  // unerased.
  for (const auto& e : erases) EXPECT_EQ(e.Long(0), 0x1D000000u);
  // Four pauses inside the two failed exchanges, two between the attempts of the command.
  EXPECT_EQ(Sleeps(50), 6u);
  EXPECT_EQ(Requests(cmdProgramRow).size(), 8u);
  EXPECT_TRUE(f.host.errors.empty());
}

TEST_F(FirmwareUpdateTest, EraseFailingThreeTimesStops) {
  Choose(Image(2 * 16384));
  // Three commands of three exchange attempts use up the nine silences. The update then gives up
  // without loading a chunk, and the second page is not touched.
  f.device.silent[cmdErasePage] = 9;
  EXPECT_EQ(Run(), StepOutcome::Failed);
  EXPECT_EQ(Requests(cmdErasePage).size(), 9u);
  EXPECT_TRUE(Requests(cmdLoadChunk).empty());
  EXPECT_EQ(f.host.errors, std::vector<std::string>{std::string(text::kNoLink)});
  EXPECT_TRUE(f.host.infos.empty());
  ExpectCleanedUp();
}

TEST_F(FirmwareUpdateTest, ProgramRetryDoesNotResendTheChunks) {
  Choose(Image(16384));
  // The device answers both requests, the first with an error status. The exchange itself
  // succeeds, so the link does not retry; the repeat comes from the program command's own loop,
  // with a single 50 ms pause.
  f.device.programStatuses = {3, 0};
  EXPECT_EQ(Run(), StepOutcome::Completed);
  const auto commands = f.device.Commands();
  // Row 0: 64 chunks, program (status 3), program (status 0); then row 1's chunks.
  ASSERT_GT(commands.size(), 68u);
  // The first 66 commands are the connect, the erase and row 0's 64 chunks. Indexes 66 and 67 are
  // then the two program attempts, and 68 is the first chunk of row 1.
  EXPECT_EQ(std::count(commands.begin(), commands.begin() + 66, cmdLoadChunk), 64);
  EXPECT_EQ(commands[66], cmdProgramRow);
  EXPECT_EQ(commands[67], cmdProgramRow);
  EXPECT_EQ(commands[68], cmdLoadChunk);
  EXPECT_EQ(Requests(cmdLoadChunk).size(), 512u);
  // Eight rows plus the one repeat.
  EXPECT_EQ(Requests(cmdProgramRow).size(), 9u);
  EXPECT_EQ(Sleeps(50), 1u);
}

TEST_F(FirmwareUpdateTest, ProgramFailingThreeTimesShowsTheLastText) {
  // The mixed sequences show that the text follows the status of the third attempt: 3, 3, 2 shows
  // the text for status 2, and 1, 2, 3 the text for status 3.
  const struct {
    std::deque<uint8_t> statuses;
    std::string_view text;
  } cases[] = {{{1, 1, 1}, text::kAddressingFault1},
               {{3, 3, 2}, text::kAddressingFault2},
               {{1, 2, 3}, text::kWriteFault}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    f.host = ScriptedHost{};
    f.device.requests.clear();
    f.device.programStatuses = c.statuses;
    Choose(Image(16384));
    EXPECT_EQ(Run(), StepOutcome::Failed);
    EXPECT_EQ(f.host.errors, std::vector<std::string>{std::string(c.text)});
    EXPECT_EQ(Requests(cmdProgramRow).size(), 3u);
    // Row 0's chunks went out once; the three program attempts reused them, and row 1 was not
    // started.
    EXPECT_EQ(Requests(cmdLoadChunk).size(), 64u);
    EXPECT_TRUE(Requests(cmdReset).empty());
    EXPECT_TRUE(f.host.infos.empty());
    ExpectCleanedUp();
  }
}

TEST_F(FirmwareUpdateTest, FailedChunkIsNotRepeated) {
  Choose(Image(16384));
  f.device.silent[cmdLoadChunk] = 3;  // the first chunk's exchange fails
  EXPECT_EQ(Run(), StepOutcome::Failed);
  const auto chunks = Requests(cmdLoadChunk);
  ASSERT_EQ(chunks.size(), 3u);  // Transact's own attempts only
  // Index 0 in all three requests shows that the link repeated the same chunk and that the update
  // did not go on to chunk 1. Unlike erase and program, a chunk has no second loop of attempts
  // around the exchange.
  for (const auto& c : chunks) EXPECT_EQ(c.payload[0], 0);
  EXPECT_TRUE(Requests(cmdProgramRow).empty());
  EXPECT_EQ(f.host.errors, std::vector<std::string>{std::string(text::kNoLink)});
  EXPECT_TRUE(f.host.infos.empty());
  ExpectShownBeforeCleanUp("error: " + std::string(text::kNoLink));
  ExpectCleanedUp();
}

TEST_F(FirmwareUpdateTest, ClosingStepsMarkTheSettingsHeader) {
  // 100 bytes hold a trailer but no whole page, so the run goes straight from the version check to
  // the closing steps.
  Choose(Image(100));
  EXPECT_EQ(Run(), StepOutcome::Completed);
  for (uint8_t command : {cmdReadBlock, cmdPutBuffer, cmdStoreRegion, cmdReset}) {
    ASSERT_EQ(Requests(command).size(), 1u);
    EXPECT_EQ(Requests(command)[0].replyTimeout, 500);
  }
  EXPECT_EQ(Requests(cmdReadBlock)[0].payload, (std::vector<uint8_t>{0, 0}));
  // 0x14 is 20: the 16 header bytes kept from block 0 plus the four marking bytes after them. The
  // store request further down carries the same four leading bytes.
  std::vector<uint8_t> expected{0x00, 0x00, 0x14, 0x00};
  expected.insert(expected.end(), f.device.block0.begin(), f.device.block0.begin() + 16);
  expected.insert(expected.end(), {0x00, 0x55, 0xFF, 0xAA});
  EXPECT_EQ(Requests(cmdPutBuffer)[0].payload, expected);
  EXPECT_EQ(Requests(cmdStoreRegion)[0].payload, (std::vector<uint8_t>{0x00, 0x00, 0x14, 0x00}));
}

TEST_F(FirmwareUpdateTest, ClosingStepFailureShowsItsTextWithoutTheClosingMessage) {
  const struct {
    uint8_t failing;
    std::vector<uint8_t> sent;
  } cases[] = {
      // A read changes nothing: the step asks for it again, in all three rounds of attempts.
      {cmdReadBlock,
       {cmdConnect, cmdReadBlock, cmdReadBlock, cmdReadBlock, cmdReadBlock, cmdReadBlock,
        cmdReadBlock, cmdReadBlock, cmdReadBlock, cmdReadBlock}},
      {cmdPutBuffer, {cmdConnect, cmdReadBlock, cmdPutBuffer, cmdPutBuffer, cmdPutBuffer}},
      {cmdStoreRegion,
       {cmdConnect, cmdReadBlock, cmdPutBuffer, cmdStoreRegion, cmdStoreRegion, cmdStoreRegion}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.failing));
    f.host = ScriptedHost{};
    f.device.requests.clear();
    // Assigning the whole map drops silences left from the case before. The read uses up all nine;
    // the other two commands fail after three, because they are not asked for in further rounds.
    f.device.silent = {{c.failing, 9}};
    Choose(Image(100));
    EXPECT_EQ(Run(), StepOutcome::Failed);
    // Nothing follows the failing command, so the device is not reset with its header only partly
    // handled.
    EXPECT_EQ(f.device.Commands(), c.sent);
    EXPECT_EQ(f.host.errors, std::vector<std::string>{std::string(text::kNoLink)});
    EXPECT_TRUE(f.host.infos.empty());
    ExpectCleanedUp();
  }
}

// The header's bytes 0 to 15 are stored back as read: a reply that is short, or an answer to
// another request, must never stand in for them.
TEST_F(FirmwareUpdateTest, OnlyTheHeadersOwnBytesAreStoredBack) {
  const std::vector<uint8_t> block0(f.device.block0.begin(), f.device.block0.end());
  struct Case {
    const char* what;
    int shortReplies;    // the first N replies to cmdReadBlock carry no data
    size_t headerReads;  // cmdReadBlock requests sent
    bool stored;
  };
  const Case cases[] = {
      {"every reply whole: read once", 0, 1, true},
      // The short reply is refused and retried; after a retry the header is read twice.
      {"one short reply", 1, 3, true},
      // Three rounds of the link's three attempts: a read is asked for again.
      {"every reply short", 9, 9, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f.host = ScriptedHost{};
    f.device.requests.clear();
    // Counted down by the reply hook, which holds it by reference. Each case installs a new hook
    // with its own counter before the run.
    int shortLeft = c.shortReplies;
    f.device.shapeReply = [&](const BootRequest& r, const std::vector<uint8_t>&, FakeLine& line) {
      // Returning false leaves the request to the fake device's usual reply, so with the counter
      // at 0 the header arrives whole.
      if (r.command != cmdReadBlock || shortLeft == 0) return false;
      --shortLeft;
      line.Reply(ReplyFrame(cmdReadBlock));
      return true;
    };
    Choose(Image(100));
    EXPECT_EQ(Run(), c.stored ? StepOutcome::Completed : StepOutcome::Failed);
    EXPECT_EQ(Requests(cmdReadBlock).size(), c.headerReads);
    if (c.stored) {
      ASSERT_EQ(Requests(cmdPutBuffer).size(), 1u);
      const std::vector<uint8_t> header = Requests(cmdPutBuffer)[0].payload;
      // The first four payload bytes precede the data, so the header's own bytes start at index 4.
      EXPECT_TRUE(std::equal(block0.begin(), block0.begin() + 16, header.begin() + 4));
    } else {
      EXPECT_TRUE(Requests(cmdPutBuffer).empty());
      // A reply that arrives but is too short ends with the exchange error, not with the kNoLink
      // text that silence gives.
      EXPECT_EQ(f.host.errors, std::vector<std::string>{std::string(text::kExchangeError) + "(5)"});
      EXPECT_EQ(last.failure, FailureReason::FirmwareIncomplete);
    }
  }
}

TEST_F(FirmwareUpdateTest, AHeaderThatReadsDifferentlyEachTimeIsNotStored) {
  // A retry earlier in the update, then a header that is never the same twice.
  f.device.silent[cmdProgramRow] = 1;
  int reads = 0;
  f.device.shapeReply = [&](const BootRequest& r, const std::vector<uint8_t>&, FakeLine& line) {
    if (r.command != cmdReadBlock) return false;
    std::vector<uint8_t> bytes(f.device.block0.begin(), f.device.block0.end());
    // Byte 3 is among the 16 that would be stored back. It reads 1, 2 and 3, so no two of the
    // three readings agree and the update must stop before cmdPutBuffer.
    bytes[3] = static_cast<uint8_t>(++reads);
    line.Reply(ReplyFrame(cmdReadBlock, bytes));
    return true;
  };
  Choose(Image(16384));
  EXPECT_EQ(Run(), StepOutcome::Failed);
  EXPECT_EQ(Requests(cmdReadBlock).size(), 3u);
  EXPECT_TRUE(Requests(cmdPutBuffer).empty());
  EXPECT_TRUE(Requests(cmdReset).empty());
  EXPECT_EQ(f.host.errors, std::vector<std::string>{std::string(text::kHeaderReadsDisagree)});
  EXPECT_EQ(last.failure, FailureReason::FirmwareIncomplete);
  ExpectCleanedUp();
}

TEST_F(FirmwareUpdateTest, TheResultSaysWhatTheDeviceHolds) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    StepOutcome outcome;
    FailureReason failure;
  };
  // The cases separate a device left as it was from one that may not be. Once an erase has been
  // sent the result is FirmwareIncomplete even if no answer came, since silence does not prove
  // that the page was left alone.
  const Case cases[] = {
      {"done", [] {}, StepOutcome::Completed, FailureReason::None},
      {"an image for another device", [this] { f.device.type = 8; }, StepOutcome::Failed,
       FailureReason::NothingWritten},
      {"cancelled before the first page",
       [this] { f.host.onProcessMessages = [this] { f.host.PressCancel(); }; },
       StepOutcome::Cancelled, FailureReason::NothingWritten},
      {"cancelled after the first page",
       [this] {
         f.host.onProcessMessages = [this] {
           // Eight program requests mean that the first page is complete. The press is then
           // noticed before the second page is erased.
           if (f.device.Requests(cmdProgramRow).size() == 8) f.host.PressCancel();
         };
       },
       StepOutcome::Cancelled, FailureReason::FirmwareIncomplete},
      {"the first erase failing", [this] { f.device.silent[cmdErasePage] = 9; },
       StepOutcome::Failed, FailureReason::FirmwareIncomplete},
      {"a closing step failing", [this] { f.device.silent[cmdStoreRegion] = 3; },
       StepOutcome::Failed, FailureReason::FirmwareIncomplete},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    f.host = ScriptedHost{};
    f.device.requests.clear();
    // Silences that a case did not use up would carry over into the next one, and the second case
    // changes the device type. Both are restored before arrange runs, because arrange sets them
    // again where needed.
    f.device.silent.clear();
    f.device.type = 7;
    c.arrange();
    Choose(Image(2 * 16384));
    EXPECT_EQ(Run(), c.outcome);
    EXPECT_EQ(last.failure, c.failure);
    // The closing message, or the error, is what the result hands back.
    const auto& shown = c.outcome == StepOutcome::Completed ? f.host.infos : f.host.errors;
    // A cancelled run shows neither an error nor a closing message, so its result must hand back
    // an empty one.
    EXPECT_EQ(last.message, shown.empty() ? "" : shown.back());
  }
}

TEST_F(FirmwareUpdateTest, AnotherDeviceThanTheOneExpectedIsRefusedAtOnce) {
  // The image fits the connected device, so the refusal can come only from the expected version,
  // 0x0204 against 0x0203. It arrives before any erase.
  Choose(Image(16384));
  EXPECT_EQ(Run(ExpectedDevice{{7, 0x0204}, text::kAnotherDeviceFormat}), StepOutcome::Failed);
  EXPECT_EQ(f.device.Commands(), std::vector<uint8_t>{cmdConnect});
  EXPECT_EQ(last.failure, FailureReason::AnotherDevice);
  EXPECT_EQ(f.host.errors,
            std::vector<std::string>{"На связи не тот МК: ответил МК (тип 7, версия 0x0203), а "
                                     "ожидался МК (тип 7, версия 0x0204). Ничего не прочитано и "
                                     "не записано."});
  ExpectCleanedUp();
}

TEST_F(FirmwareUpdateTest, FailedResetStillEndsWithTheClosingMessage) {
  Choose(Image(100));
  // Three silences fail the whole reset exchange. By then the pages and the header are stored, so
  // a missing answer to the reset does not turn the update into a failure.
  f.device.silent[cmdReset] = 3;
  EXPECT_EQ(Run(), StepOutcome::Completed);
  EXPECT_EQ(Requests(cmdReset).size(), 3u);
  EXPECT_EQ(f.host.infos, std::vector<std::string>{std::string(text::kFirmwareDone)});
  EXPECT_TRUE(f.host.errors.empty());
  ExpectCleanedUp();
}

TEST_F(FirmwareUpdateTest, CancelBeforeTheFirstPageStopsSilently) {
  Choose(Image(2 * 16384));
  // The button is pressed whenever the update lets the host process messages. The device still
  // answers the connect, and the cancel takes effect before the first erase.
  f.host.onProcessMessages = [this] { f.host.PressCancel(); };
  EXPECT_EQ(Run(), StepOutcome::Cancelled);
  EXPECT_EQ(f.device.Commands(), std::vector<uint8_t>{cmdConnect});
  EXPECT_TRUE(f.host.errors.empty());
  EXPECT_TRUE(f.host.infos.empty());
  ExpectCleanedUp();
}

TEST_F(FirmwareUpdateTest, CancelDuringTheWritingStopsBeforeTheNextPage) {
  Choose(Image(3 * 16384));
  f.host.onProcessMessages = [this] {
    // The cancel is checked between pages, not inside one: the erased page has all its eight rows
    // programmed, and no second erase is sent.
    if (f.device.Requests(cmdProgramRow).size() == 8) f.host.PressCancel();
  };
  EXPECT_EQ(Run(), StepOutcome::Cancelled);
  EXPECT_EQ(Requests(cmdErasePage).size(), 1u);
  EXPECT_EQ(Requests(cmdProgramRow).size(), 8u);
  EXPECT_TRUE(Requests(cmdReset).empty());
  ExpectCleanedUp();
}

TEST_F(FirmwareUpdateTest, CancelWhileConnectingEndsWithoutAMessage) {
  Choose(Image(16384));
  // Far more silences than the three attempts of one exchange, so it is the cancel that ends the
  // connecting and not an answer.
  f.device.silent[cmdConnect] = 100;
  f.host.onProcessMessages = [this] { f.host.PressCancel(); };
  EXPECT_EQ(Run(), StepOutcome::Cancelled);
  // The file is asked for after the device has answered, so no dialog may have opened.
  EXPECT_TRUE(f.host.fileDialogs.empty());
  EXPECT_TRUE(f.host.errors.empty());
  ExpectCleanedUp();
}

TEST_F(FirmwareUpdateTest, ClosedFileDialogEndsWithoutAMessage) {
  // No file was set with Choose, which the scripted host treats as a dialog closed without a
  // choice. The update ends as a cancel, after the connect and before any erase.
  EXPECT_EQ(Run(), StepOutcome::Cancelled);
  EXPECT_EQ(f.device.Commands(), std::vector<uint8_t>{cmdConnect});
  EXPECT_TRUE(f.host.errors.empty());
  ExpectCleanedUp();
}

TEST_F(FirmwareUpdateTest, UnusableFileLeavesAsAnErrorAfterTheCleanUp) {
  // Both sizes are below the seven bytes of a trailer. The error leaves the update as an exception
  // instead of a result, so the window and port must be released while it propagates.
  for (size_t size : {0u, 6u}) {
    SCOPED_TRACE(size);
    f.host = ScriptedHost{};
    f.device.requests.clear();
    Choose(Image(size));
    EXPECT_THROW(Run(), FileError);
    EXPECT_EQ(f.device.Commands(), std::vector<uint8_t>{cmdConnect});
    ExpectCleanedUp();
  }
  f.host = ScriptedHost{};
  f.host.fileToChoose = dir.path() / "missing.rom";
  EXPECT_THROW(Run(), FileError);
  ExpectCleanedUp();
}

// The command line hands over the bytes it has already read and checked: the update takes
// them at the very point where it would open its dialog, and sends what it sends for a
// chosen file.
TEST_F(FirmwareUpdateTest, AGivenFileIsTakenWhereTheDialogWouldOpen) {
  const auto image = Image(16384 + 7);
  int calls = 0;
  std::vector<uint8_t> sentBefore;
  std::vector<std::string> labelsBefore;
  // Records what had been sent and shown at the moment the update asks for the file. The path does
  // not exist on disk, so the run can complete only by using the bytes handed over.
  const InputFileSource given = [&]() -> std::optional<InputFile> {
    ++calls;
    sentBefore = f.device.Commands();
    labelsBefore = f.host.progress.labels;
    return InputFile{dir.path() / "not-on-disk.rom", image};
  };
  auto context = f.Context();
  EXPECT_EQ(RunFirmwareUpdate(context, given).outcome, StepOutcome::Completed);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(sentBefore, std::vector<uint8_t>{cmdConnect});
  EXPECT_EQ(labelsBefore, (std::vector<std::string>{std::string(text::kCannotConnect), ""}));
  EXPECT_TRUE(f.host.fileDialogs.empty());
  EXPECT_EQ(f.device.Commands(), ExpectedCommands(1));
  EXPECT_TRUE(std::equal(image.begin(), image.begin() + 32,
                         Requests(cmdLoadChunk).front().payload.begin() + 1));
  ExpectCleanedUp();

  // Too short a file is refused naming it, after the clean-up, with nothing erased.
  f.host = ScriptedHost{};
  f.device.requests.clear();
  // Three bytes cannot hold a trailer. Bytes handed over in memory go through the same length
  // check as a file from the dialog.
  const InputFileSource tooShort = GivenFile({dir.path() / "short.rom", {1, 2, 3}});
  try {
    RunFirmwareUpdate(context, tooShort);
    ADD_FAILURE() << "no error";
  } catch (const FileError& error) {
    EXPECT_NE(std::string(error.what()).find("short.rom"), std::string::npos) << error.what();
  }
  EXPECT_EQ(f.device.Commands(), std::vector<uint8_t>{cmdConnect});
  ExpectCleanedUp();
}

TEST_F(FirmwareUpdateTest, NoFileIsTakenWhenTheDeviceNeverAnswers) {
  int calls = 0;
  const InputFileSource counted = [&]() -> std::optional<InputFile> {
    ++calls;
    return InputFile{"image.rom", Image(16384)};
  };
  f.device.silent[cmdConnect] = 100;
  f.host.onProcessMessages = [this] { f.host.PressCancel(); };
  auto context = f.Context();
  EXPECT_EQ(RunFirmwareUpdate(context, counted).outcome, StepOutcome::Cancelled);
  // With no device listed, the second run fails before connecting. The counter covers both runs,
  // so 0 means that neither the cancelled nor the failed one asked for the file.
  f.devices.entries.clear();
  EXPECT_EQ(RunFirmwareUpdate(context, counted).outcome, StepOutcome::Failed);
  EXPECT_EQ(calls, 0);
}

TEST_F(FirmwareUpdateTest, DeviceNotFoundCreatesNothing) {
  f.devices.entries.clear();
  Choose(Image(16384));
  EXPECT_EQ(Run(), StepOutcome::Failed);
  EXPECT_EQ(f.host.errors, std::vector<std::string>{std::string(text::kDeviceNotFound)});
  // The search for the device comes before the window and the first request. ExpectCleanedUp does
  // not fit here, as it expects one window to have been created.
  EXPECT_EQ(f.host.progressWindowsCreated, 0);
  EXPECT_TRUE(f.device.requests.empty());
}

}  // namespace
}  // namespace corvane::testing
