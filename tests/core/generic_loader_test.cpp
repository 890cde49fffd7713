// The generic firmware loaders A (address 240) and B (241) on the fake line under the fake
// clock, against a scripted device.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "base/format.h"
#include "base/texts.h"
#include "generic_loader_fake_device.h"
#include "platform/files.h"
#include "support/link_fixture.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

// Shared by the tests of both loaders. The budget of 777 is unlike any that the loaders set for
// their commands (100, 500, 800, 1000, 4000), so a load that forgets to put the old one back shows
// up in ExpectRestored.
struct LoaderTest : ::testing::Test {
  LoaderTest() {
    f.link->ReplyTimeout = 777;
    f.link->PortNumber = 1;
  }
  // Returns the path as UTF-8, the form the loaders take. With the default name each call
  // overwrites the previous image.
  std::string WriteImage(const Bytes& bytes, const char* name = "image.bin") {
    const auto path = dir.path() / name;
    WriteFileAtomically(path, bytes);
    return PathToUtf8(path);
  }
  // The link's rate and budget are what they were before the call.
  void ExpectRestored() {
    // Both the link's own field and the line's settings are compared, because resetting the field
    // alone would leave the port at the loader's rate. The values are the fixture's defaults, so a
    // test that picks another rate must compare for itself.
    EXPECT_EQ(f.link->BaudRate, 115200);
    EXPECT_EQ(f.line.settings.baudRate, 115200u);
    EXPECT_EQ(f.link->ReplyTimeout, 777);
    EXPECT_FALSE(f.host.progress.alive);
  }
  LinkFixture f;
  TempDir dir;
};

using LoaderA = LoaderTest;
using LoaderB = LoaderTest;

// The rate is the clock divided by 1536: 7372800 / 1536 = 4800. Ten bytes are less than a block,
// so each load is only identification, erase and finish.
TEST_F(LoaderA, BaudRateFollowsTheClockAndIsRestored) {
  const struct {
    double clock;
    uint32_t rate;
  } cases[] = {{7372800, 4800}, {14745600, 9600}, {3686400, 2400}};
  for (const auto& c : cases) {
    // Constructing a device makes it the line's responder, replacing the one before. The responder
    // keeps a pointer to the device, so the device must live until the load returns.
    FakeLoaderDevice device(f, 240);
    device.identification = IdentA(663);
    f.link->LoadFirmwareA(WriteImage(Image(10)), true, c.clock, 663);
    ASSERT_FALSE(device.requests.empty()) << c.clock;
    for (const auto& r : device.requests) EXPECT_EQ(r.baudRate, c.rate) << c.clock;
    ExpectRestored();
  }
}

// The clock asks for 4800 and the line takes only 115200. The load must give up before it shows a
// progress window or sends a frame, since a device at another rate could not understand it.
TEST_F(LoaderA, PortThatDoesNotTakeTheRate) {
  f.line.acceptedRates = {115200};
  FakeLoaderDevice device(f, 240);
  f.link->LoadFirmwareA(WriteImage(Image(10)), true, 7372800, 663);
  EXPECT_EQ(f.host.errors, std::vector<std::string>{std::string(text::kCannotSetBaudRate)});
  EXPECT_EQ(f.host.progressWindowsCreated, 0);
  EXPECT_TRUE(device.requests.empty());
  ExpectRestored();
}

// Zero and negative clocks give no positive rate, 1e30 / 1536 is far beyond 32 bits, and NaN is no
// number at all. Converting a double to an integer type that can't hold it is undefined in C++, so
// such values have to be caught while still doubles.
TEST_F(LoaderA, ClockThatGivesNoRateIsRefusedLikeARateThePortRefuses) {
  for (double clock : {0.0, -7372800.0, 1e30, std::nan("")}) {
    f.host.errors.clear();
    f.link->LoadFirmwareA(WriteImage(Image(10)), true, clock, 663);
    EXPECT_EQ(f.host.errors, std::vector<std::string>{std::string(text::kCannotSetBaudRate)});
    ExpectRestored();
  }
}

TEST_F(LoaderA, NoFileName) {
  FakeLoaderDevice device(f, 240);
  f.link->LoadFirmwareA("", true, 7372800, 663);
  EXPECT_TRUE(f.host.errors.empty());
  EXPECT_EQ(f.host.progressWindowsCreated, 0);
  EXPECT_TRUE(device.requests.empty());
  ExpectRestored();
}

// The file is looked for before the progress window opens and before the device is asked, in both
// loaders. The Cyrillic name shows that the path gets into the message as UTF-8 unharmed.
TEST_F(LoaderTest, MissingFileIsNamed) {
  const std::string missing = PathToUtf8(dir.path() / "нет.bin");
  const std::string message = FormatText(text::kFileNotFoundFormat, missing);
  FakeLoaderDevice device(f, 240);
  f.link->LoadFirmwareA(missing, true, 7372800, 663);
  f.link->LoadFirmwareB(missing, true, 65, 0);
  f.link->LoadFirmwareA(PathToUtf8(dir.path()), true, 7372800, 663);  // a folder is no file
  EXPECT_EQ(f.host.errors,
            (std::vector<std::string>{
                message, message, FormatText(text::kFileNotFoundFormat, PathToUtf8(dir.path()))}));
  EXPECT_EQ(f.host.progressWindowsCreated, 0);
  ExpectRestored();
}

// One whole load, step by step: identify (1), erase (2), two packets (10), program (20), finish
// (6). Type 663 has blocks of 256 bytes, sent as two packets of 128, so of 300 bytes the last 44
// are not sent.
TEST_F(LoaderA, ThreeHundredBytesFor663) {
  FakeLoaderDevice device(f, 240);
  device.identification = IdentA(663);
  const Bytes image = Image(300);
  f.link->LoadFirmwareA(WriteImage(image), true, 7372800, 663);
  EXPECT_EQ(device.Commands(), (std::vector<uint8_t>{1, 2, 10, 10, 20, 6}));
  const auto packets = device.Of(10);
  // A packet is its number within the block followed by its data; the program command then carries
  // the block's address, lowest byte first.
  EXPECT_EQ(packets[0].payload, Cat(Bytes{0}, Bytes(image.begin(), image.begin() + 128)));
  EXPECT_EQ(packets[1].payload, Cat(Bytes{1}, Bytes(image.begin() + 128, image.begin() + 256)));
  EXPECT_EQ(device.Of(20)[0].payload, (Bytes{0, 0, 0}));
  // The budget each command is sent with.
  std::map<uint8_t, uint16_t> budgets;
  // A later request overwrites the entry of an earlier one with the same command, so the map holds
  // the budget of the last of each.
  for (const auto& r : device.requests) budgets[r.command] = r.replyTimeout;
  EXPECT_EQ(budgets,
            (std::map<uint8_t, uint16_t>{{1, 100}, {2, 4000}, {10, 500}, {20, 1000}, {6, 100}}));
  // One second passes between the erase and the first packet.
  EXPECT_GE(device.Of(10)[0].at - device.Of(2)[0].at, 1000u);
  EXPECT_EQ(f.host.progress.labels,
            (std::vector<std::string>{
                std::string(text::kSwitchOnDevice), std::string(text::kDeterminingController),
                std::string(text::kErasingDevice), std::string(text::kLoadingProgram)}));
  EXPECT_TRUE(f.host.progress.cancelVisible);
  EXPECT_TRUE(f.host.progress.gaugeVisible);
  // One entry per programmed block: 1 of 1 is 100.
  EXPECT_EQ(f.host.progress.gauge, std::vector<int>{100});
  EXPECT_EQ(f.host.infos, std::vector<std::string>{std::string(text::kLoadDone)});
  EXPECT_TRUE(f.host.errors.empty());
  ExpectRestored();
}

TEST_F(LoaderA, OnlyTheChosenDeviceIsAskedForOnAnEchoBus) {
  f.link->SetPortType(TSL_RS::kRS485Echo);
  f.host.onProcessMessages = [&] { f.host.PressCancel(); };  // nobody answers on this bus
  f.link->LoadFirmwareA(WriteImage(Image(10)), true, 7372800, 663);
  EXPECT_EQ(f.host.progress.labels,
            std::vector<std::string>{std::string(text::kSwitchOnOnlyDevice)});
  ExpectRestored();
}

// 255 bytes are one short of a block, so there is nothing to program and the gauge never moves.
// The device is erased all the same and the load is reported as done.
TEST_F(LoaderA, ImageShorterThanABlockStillErasesAndFinishes) {
  FakeLoaderDevice device(f, 240);
  device.identification = IdentA(663);
  f.link->LoadFirmwareA(WriteImage(Image(255)), true, 7372800, 663);
  EXPECT_EQ(device.Commands(), (std::vector<uint8_t>{1, 2, 6}));
  EXPECT_EQ(f.host.infos, std::vector<std::string>{std::string(text::kLoadDone)});
  EXPECT_TRUE(f.host.progress.gauge.empty());
}

// 7168 bytes are 112 blocks of 64, each one packet of a number and 64 bytes, hence the payload of
// 65.
TEST_F(LoaderA, MaxImageSizeExactlyAndOneByteMore) {
  FakeLoaderDevice device(f, 240);
  device.identification = IdentA(2195);  // 64-byte blocks, at most 7168 bytes
  f.link->LoadFirmwareA(WriteImage(Image(7168)), true, 7372800, 2195);
  EXPECT_EQ(device.Of(20).size(), 112u);
  EXPECT_EQ(device.Of(10).size(), 112u);
  EXPECT_EQ(device.Of(10)[0].payload.size(), 65u);
  EXPECT_EQ(f.host.infos, std::vector<std::string>{std::string(text::kLoadDone)});
  // Emptied so that the next check sees only the second load.
  device.requests.clear();
  f.link->LoadFirmwareA(WriteImage(Image(7169)), true, 7372800, 2195);
  // The limit depends on the reported type, so the size can be judged only after identification,
  // but it must be judged before the erase, or a refused image would cost the device its program.
  EXPECT_EQ(device.Commands(), std::vector<uint8_t>{1});  // nothing erased
  EXPECT_EQ(f.host.errors, std::vector<std::string>{std::string(text::kImageTooLong)});
  ExpectRestored();
}

// The device reports 664 while 663 is expected, which passes because the check is off; the block
// size then follows the reported type. 258048 / 256 = 1008 blocks, and block n lies at (n - 1) *
// 256, so the last is at 257792 and the address needs its third byte from block 257 on.
TEST_F(LoaderA, WithoutTypeCheck664LoadsWith256ByteBlocksUpTo258048Bytes) {
  FakeLoaderDevice device(f, 240);
  device.identification = IdentA(664);
  f.link->LoadFirmwareA(WriteImage(Image(258048)), false, 7372800, 663);
  const auto programs = device.Of(20);
  ASSERT_EQ(programs.size(), 1008u);
  EXPECT_EQ(programs[2].payload, (Bytes{0x00, 0x02, 0x00}));    // block 3: 512
  EXPECT_EQ(programs[256].payload, (Bytes{0x00, 0x00, 0x01}));  // block 257: 65536
  EXPECT_EQ(programs[1007].BlockAddress(), 1007u * 256);
  EXPECT_EQ(f.host.progress.gauge.back(), 100);
  EXPECT_EQ(f.host.infos, std::vector<std::string>{std::string(text::kLoadDone)});
}

// 664 is a type A knows and fails only against the expected 663. 1000 is refused even with the
// check off, since block size and limit are chosen by type and there are none for it. Either way
// nothing but the identification is sent, so the device keeps its program.
TEST_F(LoaderA, WrongController) {
  const struct {
    uint16_t reported;
    bool checkType;
  } cases[] = {{664, true}, {1000, false}, {1000, true}};
  for (const auto& c : cases) {
    FakeLoaderDevice device(f, 240);
    device.identification = IdentA(c.reported);
    f.host.errors.clear();
    f.link->LoadFirmwareA(WriteImage(Image(300)), c.checkType, 7372800, 663);
    EXPECT_EQ(device.Commands(), std::vector<uint8_t>{1}) << c.reported;
    EXPECT_EQ(f.host.errors, std::vector<std::string>{std::string(text::kWrongController)});
    ExpectRestored();
  }
}

// Each command after identification is left unanswered in turn. 600 bytes make two blocks, so a
// load that went on after a failed packet or program command would have more to send and be
// noticed. For A a failed finish is an error as well, unlike for B.
TEST_F(LoaderA, LinkErrorOfACommandEndsTheLoadWithItsText) {
  for (uint8_t dead : {2, 10, 20, 6}) {
    FakeLoaderDevice device(f, 240);
    device.identification = IdentA(663);
    device.deadCommands = {dead};
    f.host.errors.clear();
    f.host.infos.clear();
    f.link->LoadFirmwareA(WriteImage(Image(600)), true, 7372800, 663);
    EXPECT_EQ(f.host.errors, std::vector<std::string>{std::string(text::kNoLink)}) << int(dead);
    EXPECT_TRUE(f.host.infos.empty());
    EXPECT_EQ(device.Of(dead).size(), 3u) << "Transact's three attempts";
    const auto commands = device.Commands();
    EXPECT_EQ(commands.back(), dead) << "nothing after the failed command";
    ExpectRestored();
  }
}

TEST_F(LoaderTest, CancelWhileWaitingForTheDevice) {
  FakeLoaderDevice device(f, 240);
  device.identification = IdentA(663);
  device.silentIdentifies = 1000;
  f.host.onProcessMessages = [&] {
    // The fifth frame is the second attempt of the second command 1. Its third attempt still goes
    // out, which makes six frames.
    if (device.requests.size() >= 5) f.host.PressCancel();
  };
  f.link->LoadFirmwareA(WriteImage(Image(300)), true, 7372800, 663);
  // Cancel, pressed during the second command 1 (Transact's three frames each), is seen once
  // that command has failed.
  EXPECT_EQ(device.Commands(), std::vector<uint8_t>(6, 1));
  EXPECT_TRUE(f.host.errors.empty());
  EXPECT_TRUE(f.host.infos.empty());
  ExpectRestored();

  // Takes the line over from the first device, which gets no more requests. Here Cancel comes
  // during the first command 1, so three frames are sent.
  FakeLoaderDevice deviceB(f, 241);
  deviceB.silentIdentifies = 1000;
  f.host.onProcessMessages = [&] {
    if (deviceB.requests.size() >= 2) f.host.PressCancel();
  };
  f.link->LoadFirmwareB(WriteImage(Image(3000)), true, 65, 0);
  EXPECT_EQ(deviceB.Commands(), std::vector<uint8_t>(3, 1));
  EXPECT_TRUE(f.host.errors.empty() && f.host.infos.empty());
  ExpectRestored();
}

// Cancel is pressed as the first program command arrives. That command is still answered and
// counted, 1 block of 4 giving 25, and the load stops before the next block: no further packet, no
// finish, and neither an error nor a done message.
TEST_F(LoaderTest, CancelBeforeABlock) {
  FakeLoaderDevice device(f, 240);
  device.identification = IdentA(663);
  device.onRequest = [&](const LoaderRequest& r) {
    if (r.command == 20) f.host.PressCancel();
  };
  f.link->LoadFirmwareA(WriteImage(Image(1024)), true, 7372800, 663);
  EXPECT_EQ(device.Commands(), (std::vector<uint8_t>{1, 2, 10, 10, 20}));
  EXPECT_EQ(f.host.progress.gauge, std::vector<int>{25});
  EXPECT_TRUE(f.host.errors.empty() && f.host.infos.empty());
  ExpectRestored();
}

// Loader B leaves out the image's second block and sends no erase command. It works at 115200
// whatever the clock, so the link starts at 9600 here to show the change and the return;
// ExpectRestored expects 115200 and can't be used.
TEST_F(LoaderB, BlocksOneAndThreeWithTheKeptBytes) {
  f.link->SetBaudRate(9600);
  FakeLoaderDevice device(f, 241);
  device.identification = IdentB(65, 0x37);
  const Bytes image = Image(4608);
  f.link->LoadFirmwareB(WriteImage(image), true, 65, 3);
  const auto programs = device.Of(20);
  ASSERT_EQ(programs.size(), 2u);
  EXPECT_EQ(programs[0].payload, (Bytes{0, 0, 0}));
  EXPECT_EQ(programs[1].payload, (Bytes{0x00, 0x08, 0x00}));  // block 3: 2048
  const auto packets = device.Of(10);
  ASSERT_EQ(packets.size(), 24u);
  Bytes expected = image;
  // The six bytes that the device reported at the end of its identification replace the first six
  // of the image, so loading does not change them on the device.
  std::copy_n(IdentB(65, 0x37).begin() + 6, 6, expected.begin());
  for (size_t i = 0; i < 24; ++i) {
    // The first 12 packets are block one, the other 12 block three. Packet 13, for example, has
    // number 1 and starts at 2 * 1536 + 128 = 3200.
    const size_t block = i < 12 ? 0 : 2;
    const size_t from = block * 1536 + (i % 12) * 128;
    EXPECT_EQ(packets[i].payload,
              Cat(Bytes{static_cast<uint8_t>(i % 12)},
                  Bytes(expected.begin() + from, expected.begin() + from + 128)))
        << "packet " << i;
  }
  // The share is counted over all three blocks: 1 of 3 is 33 and 3 of 3 is 100. The block left out
  // adds no entry.
  EXPECT_EQ(f.host.progress.gauge, (std::vector<int>{33, 100}));
  EXPECT_EQ(device.Commands().back(), 6);
  for (const auto& r : device.requests) EXPECT_EQ(r.baudRate, 115200u);
  std::map<uint8_t, uint16_t> budgets;
  for (const auto& r : device.requests) budgets[r.command] = r.replyTimeout;
  EXPECT_EQ(budgets, (std::map<uint8_t, uint16_t>{{1, 100}, {10, 500}, {20, 800}, {6, 100}}));
  EXPECT_EQ(f.host.infos, std::vector<std::string>{std::string(text::kLoadDone)});
  EXPECT_EQ(f.link->BaudRate, 9600);
  EXPECT_EQ(f.link->ReplyTimeout, 777);
}

// Addresses grow by 1024 for each 1536 bytes of image: block 3 is at 2048 and block 65 at 64 *
// 1024 = 65536, the first to need the third address byte. Of 65 blocks 64 are programmed, as only
// the second is left out.
TEST_F(LoaderB, Block65HasAddress65536) {
  FakeLoaderDevice device(f, 241);
  device.identification = IdentB(65, 0);
  f.link->LoadFirmwareB(WriteImage(Image(65 * 1536)), true, 65, 0);
  const auto programs = device.Of(20);
  ASSERT_EQ(programs.size(), 64u);
  EXPECT_EQ(programs[1].BlockAddress(), 2048u);
  EXPECT_EQ(programs.back().payload, (Bytes{0x00, 0x00, 0x01}));
}

// Neither size fills a block of 1536, so only identification and finish are sent. Four bytes are
// also fewer than the six kept ones, which must not be copied past the end of such an image.
TEST_F(LoaderB, ImageShorterThanABlockOrThanTheKeptBytes) {
  for (size_t size : {1000u, 4u}) {
    FakeLoaderDevice device(f, 241);
    device.identification = IdentB(65, 0);
    f.host.infos.clear();
    f.link->LoadFirmwareB(WriteImage(Image(size)), true, 65, 0);
    EXPECT_EQ(device.Commands(), (std::vector<uint8_t>{1, 6})) << size;
    EXPECT_EQ(f.host.infos, std::vector<std::string>{std::string(text::kLoadDone)});
    ExpectRestored();
  }
}

// The finish is tried three times without an answer, yet the load counts as done, because the
// block was already programmed.
TEST_F(LoaderB, FailedFinishIsIgnored) {
  FakeLoaderDevice device(f, 241);
  device.identification = IdentB(65, 0);
  device.deadCommands = {6};
  f.link->LoadFirmwareB(WriteImage(Image(1536)), true, 65, 0);
  EXPECT_EQ(device.Of(6).size(), 3u);
  EXPECT_TRUE(f.host.errors.empty());
  EXPECT_EQ(f.host.infos, std::vector<std::string>{std::string(text::kLoadDone)});
  ExpectRestored();
}

TEST_F(LoaderB, TypeAndRevisionChecks) {
  const struct {
    uint16_t type;
    uint8_t revisionByte;
    bool checkType;
    uint16_t expectedType;
    uint8_t expectedRevision;
    bool loads;
  } cases[] = {
      {65, 0x2F, true, 65, 2, true},   // the lower four bits are not the revision
      {65, 0x30, true, 65, 2, false},  // other revision
      {66, 0x20, true, 66, 2, false},  // expected, but not a type code B knows
      {66, 0x20, false, 65, 9, true},  // without the check every device is loaded
      {65, 0x20, true, 64, 2, false},
  };
  for (const auto& c : cases) {
    FakeLoaderDevice device(f, 241);
    device.identification = IdentB(c.type, c.revisionByte);
    f.host.errors.clear();
    f.host.infos.clear();
    // Of the identification only the type and the upper half of the revision byte are compared:
    // 0x2F gives 2 and passes, 0x30 gives 3 and does not.
    f.link->LoadFirmwareB(WriteImage(Image(1536)), c.checkType, c.expectedType, c.expectedRevision);
    if (c.loads) {
      EXPECT_EQ(device.Of(20).size(), 1u) << c.type << " " << int(c.revisionByte);
      EXPECT_TRUE(f.host.errors.empty());
    } else {
      // A refusal comes right after identification, before any packet is sent.
      EXPECT_EQ(device.Commands(), std::vector<uint8_t>{1}) << c.type << " " << int(c.revisionByte);
      EXPECT_EQ(f.host.errors, std::vector<std::string>{std::string(text::kWrongController)});
    }
    ExpectRestored();
  }
}

// B uses the port only if it is open already and never opens it, which the unchanged count of
// opened ports shows. A differs: it opens a closed port itself.
TEST_F(LoaderB, LeavesThePortAsItFoundIt) {
  FakeLoaderDevice device(f, 241);
  device.identification = IdentB(65, 0);
  f.link->LoadFirmwareB(WriteImage(Image(100)), true, 65, 0);
  EXPECT_TRUE(f.link->Opened);
  EXPECT_EQ(f.ports.opened.size(), 1u);  // opened once, by the fixture
  f.link->ClosePort();
  // Closed, it stays closed: the device is never heard and Cancel ends the wait.
  f.host.onProcessMessages = [&] { f.host.PressCancel(); };
  f.link->LoadFirmwareB(WriteImage(Image(100)), true, 65, 0);
  EXPECT_FALSE(f.link->Opened);
  EXPECT_EQ(f.ports.opened.size(), 1u);
  EXPECT_EQ(f.link->BaudRate, 115200);
  EXPECT_EQ(f.link->ReplyTimeout, 777);
}

// The rate and budget are put back after a load, but a port that A had to open is not closed
// again.
TEST_F(LoaderA, OpensThePortItselfAndLeavesItOpen) {
  f.link->ClosePort();
  FakeLoaderDevice device(f, 240);
  device.identification = IdentA(663);
  f.link->LoadFirmwareA(WriteImage(Image(10)), true, 7372800, 663);
  EXPECT_TRUE(f.link->Opened);
  EXPECT_EQ(f.host.infos, std::vector<std::string>{std::string(text::kLoadDone)});
}

}  // namespace
}  // namespace corvane::testing
