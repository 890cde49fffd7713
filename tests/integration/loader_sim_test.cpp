// The generic loaders for real: the link classes over a pseudo-terminal to corvane-sim
// answering as loader A or B, and corvane-cli load-a / load-b against it.
#include <gtest/gtest.h>

#include "base/format.h"
#include "base/texts.h"
#include "device/device_server.h"
#include "integration/sim_link_support.h"
#include "platform/files.h"
#include "support/file_contents.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// The pattern makes misplaced data visible. 31 is odd, so i * 31 runs through all 256 byte values
// before repeating, and i / 512 shifts the pattern by one every 512 bytes: byte 0 is 0, byte 256
// is 0 again, byte 512 is 1. Blocks 256 bytes apart can therefore be equal, which is why the tests
// on the link also compare programmed addresses.
Bytes Image(size_t size) {
  Bytes image(size);
  for (size_t i = 0; i < size; ++i) image[i] = static_cast<uint8_t>(i * 31 + i / 512);
  return image;
}

// Member order matters: host is built from sim.Path(), so sim must come before it, and trace comes
// first so that it is destroyed after the simulator that holds its sink. Tests using this struct
// call sim.Stop() before they look at the device's loader model, flash or trace.
struct LoaderOnPty {
  explicit LoaderOnPty(sim::SimConfig config) : sim(std::move(config)), host(sim.Path()) {
    sim.Device().Trace().SetSink(trace.Sink());
  }
  std::string WriteImage(const Bytes& bytes) {
    const auto path = dir.path() / "image.bin";
    WriteFileAtomically(path, bytes);
    return PathToUtf8(path);
  }
  sim::TraceLines trace;
  sim::SimThread sim;
  SimLink host;
  TempDir dir;
};

sim::SimConfig LoaderConfig(sim::LoaderKind kind, uint16_t type) {
  sim::SimConfig config;
  config.loader = kind;
  config.type = type;
  return config;
}

TEST(LoaderOnSim, AProgramsTheWholeBlocksAndRestoresTheLink) {
  LoaderOnPty f(LoaderConfig(sim::LoaderKind::A, 916));  // 128-byte blocks
  // 690 bytes make five whole blocks (640 bytes) and a tail of 50. The tail is not programmed: the
  // last address is 512 and the flash dump ends at 640.
  const Bytes image = Image(128 * 5 + 50);
  // An arbitrary value, so that finding it again after the load shows the caller's time-out was
  // put back.
  f.host.link->ReplyTimeout = 321;
  f.host.link->LoadFirmwareA(f.WriteImage(image), true, 7372800, 916);
  EXPECT_EQ(f.host.host.errors, std::vector<std::string>{});
  EXPECT_EQ(f.host.host.infos, std::vector<std::string>{std::string(text::kLoadDone)});
  EXPECT_EQ(f.host.link->BaudRate, 115200);
  EXPECT_EQ(f.host.link->ReplyTimeout, 321);
  EXPECT_TRUE(f.host.link->Opened);
  f.sim.Stop();
  sim::GenericLoader& device = *f.sim.Device().LoaderModel();
  EXPECT_EQ(device.EraseCount(), 1);
  EXPECT_EQ(device.FinishCount(), 1);
  EXPECT_EQ(device.ProgrammedAddresses(), (std::vector<uint32_t>{0, 128, 256, 384, 512}));
  EXPECT_EQ(f.sim.Device().FlashDump(), Bytes(image.begin(), image.begin() + 640));
  for (const auto& line : f.trace.Lines()) EXPECT_EQ(line.find("!!"), std::string::npos) << line;
}

TEST(LoaderOnSim, ASizeLimitOfTheDevicesController) {
  LoaderOnPty f(LoaderConfig(sim::LoaderKind::A, 2195));
  // The type argument is 0 while the device is a 2195, so the limit cannot come from the caller.
  // 7169 is one byte more than 7 KiB, and the refusal has to come before the erase.
  f.host.link->LoadFirmwareA(f.WriteImage(Image(7169)), false, 7372800, 0);
  EXPECT_EQ(f.host.host.errors, std::vector<std::string>{std::string(text::kImageTooLong)});
  f.sim.Stop();
  EXPECT_EQ(f.sim.Device().LoaderModel()->EraseCount(), 0);
}

TEST(LoaderOnSim, BSkipsTheSecondBlockAndKeepsTheDevicesBytes) {
  sim::SimConfig config = LoaderConfig(sim::LoaderKind::B, 65);
  config.revisionByte = 0x70;
  config.keptBytes = {1, 2, 3, 4, 5, 6};
  // The fixture takes its own copy, so config.keptBytes can still be used for the expected flash
  // below.
  LoaderOnPty f(config);
  const Bytes image = Image(4 * 1536 + 100);
  f.host.link->LoadFirmwareB(f.WriteImage(image), true, 65, 7);
  EXPECT_EQ(f.host.host.errors, std::vector<std::string>{});
  EXPECT_EQ(f.host.host.infos, std::vector<std::string>{std::string(text::kLoadDone)});
  // Of four whole blocks the second is skipped, so the gauge goes from 25 straight to 75; the last
  // 100 bytes of the file count for nothing.
  EXPECT_EQ(f.host.host.progress.gauge, (std::vector<int>{25, 75, 100}));
  f.sim.Stop();
  // Addresses advance by 1024 for each 1536 bytes of the file: the third block, at file offset
  // 3072, goes to 2048, and the fourth, at 4608, to 3072. The missing 1024 is the skipped block.
  EXPECT_EQ(f.sim.Device().LoaderModel()->ProgrammedAddresses(),
            (std::vector<uint32_t>{0, 2048, 3072}));
  Bytes expected(image.begin(), image.begin() + 4 * 1536);
  std::copy_n(config.keptBytes.begin(), 6, expected.begin());
  std::fill(expected.begin() + 1536, expected.begin() + 3072, 0xFF);  // never programmed
  EXPECT_EQ(f.sim.Device().FlashDump(), expected);
}

TEST(LoaderOnSim, BRefusesAnotherRevision) {
  sim::SimConfig config = LoaderConfig(sim::LoaderKind::B, 65);
  config.revisionByte = 0x20;
  LoaderOnPty f(config);
  // The type agrees, so only the revision can be refused: 3 is asked for and the device has 0x20,
  // where the accepted load above pairs 7 with 0x70. The image is one whole block, so an empty
  // address list means a refusal and not a file too short to program.
  f.host.link->LoadFirmwareB(f.WriteImage(Image(1536)), true, 65, 3);
  EXPECT_EQ(f.host.host.errors, std::vector<std::string>{std::string(text::kWrongController)});
  f.sim.Stop();
  EXPECT_TRUE(f.sim.Device().LoaderModel()->ProgrammedAddresses().empty());
}

TEST(LoaderCliOnSim, LoadAAndLoadBThroughTheProgram) {
  TempDir dir;
  const auto imagePath = dir.path() / "image.bin";
  // 4608 bytes divide evenly into blocks of 256 and of 1536, so neither loader drops a tail and
  // the flash can be compared with the whole file.
  const Bytes image = Image(3 * 1536);
  WriteFileAtomically(imagePath, image);
  {
    const auto flash = dir.path() / "a.bin";
    SimProcess sim({"--loader", "a", "--type", "664", "--save-flash", flash.string()});
    const ProcessResult r =
        RunProcess(CORVANE_CLI_PATH, {"--port", sim.Path(), "--quiet", "load-a", imagePath.string(),
                                      "--clock", "14745600", "--type", "664"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, std::string(text::kLoadDone) + "\n");
    // The simulator has to end, with status 0, before its flash file is compared.
    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_EQ(FileBytes(flash), image);  // 4608 bytes: 18 whole blocks of 256
  }
  {
    const auto flash = dir.path() / "b.bin";
    SimProcess sim({"--loader", "b", "--revision", "2", "--kept-bytes", "A1A2A3A4A5A6",
                    "--save-flash", flash.string()});
    const ProcessResult r =
        RunProcess(CORVANE_CLI_PATH, {"--port", sim.Path(), "--quiet", "load-b", imagePath.string(),
                                      "--type", "65", "--revision", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sim.Stop(), 0);
    // Loader B leaves two differences from the file: the device's own six bytes at the start, and
    // the second block, 1536 to 3071, still 0xFF.
    Bytes expected = image;
    const Bytes kept{0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
    std::copy(kept.begin(), kept.end(), expected.begin());
    std::fill(expected.begin() + 1536, expected.begin() + 3072, 0xFF);
    EXPECT_EQ(FileBytes(flash), expected);
  }
}

TEST(LoaderCliOnSim, WrongControllerIsStatus1) {
  TempDir dir;
  const auto imagePath = dir.path() / "image.bin";
  WriteFileAtomically(imagePath, Image(512));
  SimProcess sim({"--loader", "a", "--type", "7829"});
  // The device is a 7829 and the command names 663; the mismatch must reach the caller as an exit
  // status, with the message alone on stderr.
  const ProcessResult r = RunProcess(CORVANE_CLI_PATH, {"--port", sim.Path(), "--quiet", "load-a",
                                                        imagePath.string(), "--type", "663"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, std::string(text::kWrongController) + "\n");
}

TEST(LoaderCliOnSim, SilentDeviceEndsWithWait) {
  TempDir dir;
  const auto imagePath = dir.path() / "image.bin";
  WriteFileAtomically(imagePath, Image(512));
  // A bootloader on 253 does not answer requests to 240.
  SimProcess sim;
  const ProcessResult r = RunProcess(CORVANE_CLI_PATH, {"--port", sim.Path(), "--quiet", "--wait",
                                                        "0.5", "load-a", imagePath.string()});
  // Running out of --wait has its own status, 3, apart from the 1 of a refused controller, and the
  // message repeats the time as it was typed.
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, FormatText(text::kCliWaitExpiredFormat, "0.5") + "\n");
}

}  // namespace
}  // namespace corvane::testing
