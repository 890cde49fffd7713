// The line the command line adds under a refusal whose message names no values, on a fake
// device (type 9, version 0x1234): the message stays as designed, the values follow it, and
// --json carries them on the event that carries the message. And dry runs, which check as the
// step does and write nothing.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "base/format.h"
#include "base/texts.h"
#include "cli/cli_app.h"
#include "cli/cli_session.h"
#include "settings/backup_file.h"
#include "settings_fake_device.h"
#include "support/borrowed.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// What one Run hands back: the value RunCli returned and the full text of both streams, so tests
// can compare whole outputs.
struct Result {
  int status;
  std::string out, err;
};

// Fills an image with 0x42, writes the table into it and wraps it as a backup. The file is two
// bytes longer than the image, for the version word: an imageSize of 2000 gives the 2002 bytes the
// cut-file case names. The image starts at settings offset 32, so the default 4064 bytes reach 32
// + 4064 = 4096, the limit a region may run to.
std::vector<uint8_t> Nast(uint16_t version, const TableSpec& table, size_t imageSize = 4064) {
  std::vector<uint8_t> image(imageSize, 0x42);
  WriteTable(image, table);
  return BuildBackupFile(version, image);
}

// The size counts the seven-byte trailer: device type, version low byte first, then the address.
// Version 0x1234 is stored as 0x34, 0x12, and the bytes 0, 0, 0, 0x9D read as address 0x9D000000.
std::vector<uint8_t> Rom(size_t size, uint8_t type, uint16_t version) {
  std::vector<uint8_t> bytes(size, 0x5A);
  const uint8_t trailer[] = {
      type, static_cast<uint8_t>(version), static_cast<uint8_t>(version >> 8), 0, 0, 0, 0x9D};
  // A size under 7 would put this start before the buffer, so the too-short image in the cases is
  // spelled out as plain bytes instead.
  std::copy(std::begin(trailer), std::end(trailer), bytes.end() - 7);
  return bytes;
}

// A folder where no file can be made: the Linux /proc. Windows has none (under Wine "/proc" is
// a path on the drive that maps the Linux root, with other reasons).
#ifdef _WIN32
constexpr bool kProcIsAFolderWithoutFiles = false;
#else
constexpr bool kProcIsAFolderWithoutFiles = true;
#endif

class CliValueLinesTest : public ::testing::Test {
 protected:
  // A table is the region count, the regions as {offset, size}, and the layout version. The count
  // is given apart from the list, so a case can claim 15 or -5 regions whatever it lists. Both
  // tests replace this table before their first run.
  CliValueLinesTest() { f.device.SetTable({1, {{100, 20}}, 5}); }

  // Runs the whole command line in this process against the fixture's device. The factories ignore
  // the port table and wrap f.ports anew on each call, so the requests of a run can still be
  // counted on f.device once it has ended.
  Result Run(std::vector<std::string> args, bool stdinIsTerminal = false) {
    std::ostringstream out, err;
    cli::Environment environment{
        out,
        err,
        f.clock,
        f.priority,
        [this](const PortTable&) { return std::make_unique<BorrowedPorts>(f.ports); },
        [this](const PortTable&) { return std::make_unique<OneDevice>(); },
        [] { return 0; },
        false,
        stdinIsTerminal,
    };
    // args is a copy, so the caller's list stays as it was. The options go in front: {"--json",
    // "flash", ...} becomes corvane-cli --port COM3 --quiet --json flash ...
    args.insert(args.begin(), {"corvane-cli", "--port", "COM3", "--quiet"});
    const int status = cli::RunCli(args, environment);
    return {status, out.str(), err.str()};
  }
  std::string File(const std::string& name, const std::vector<uint8_t>& bytes) {
    const auto path = dir.path() / name;
    // The stream is a temporary that closes at the end of this statement, so the bytes are in the
    // file before its path is returned. Binary mode keeps Windows from turning a 0x0A byte into
    // two.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }
  // Counts the requests that would change the device or restart it, since f.device.requests was
  // last cleared. A new command of that sort has to be added here, or the tests would not notice
  // it being sent.
  size_t Writes() const {
    return f.device.Requests(cmdPrepareRegion).size() + f.device.Requests(cmdPutBuffer).size() +
           f.device.Requests(cmdStoreRegion).size() + f.device.Requests(cmdErasePage).size() +
           f.device.Requests(cmdProgramRow).size() + f.device.Requests(cmdReset).size();
  }

  TempDir dir;
  SettingsFixture f;
};

// Each case runs twice, as text and with --json, and both runs must end with the same status and
// leave the device unwritten.
TEST_F(CliValueLinesTest, ARefusalNamesTheValuesUnderItsDesignedMessage) {
  const std::string missing = (dir.path() / "missing").string();
  const std::string plainFile = File("plain", {1});
  // The files are made while this array is initialised, so they all exist before the first run.
  const struct {
    const char* name;
    // The file or folder comes last; the loop looks there to recognise the /proc case.
    std::vector<std::string> args;
    TableSpec device;
    // 2 for input refused before any step, 1 for a step that failed; the loop picks the expected
    // event by it.
    int status;
    std::string message;  // as designed
    // Numbers are worked out from the case's own table. Offset 3000 with size 200 needs 2 + (3000
    // - 32) + (200 - 4) = 3166 bytes of file; offset 4090 with size 20 ends at 4090 + 20 - 4 =
    // 4106, past 4096.
    std::string values;   // the line under it
    const char* kind;     // of the values in the event
  } cases[] = {
      {"an image for another device",
       {"flash", File("other.rom", Rom(16384 + 7, 1, 0x0100))},
       {1, {{100, 20}}, 5},
       1,
       std::string(text::kTypeMismatch),
       "The file is for device type 1, version 0x0100; the device is type 9, version 0x1234.",
       "image_for_other_device"},
      {"an image shorter than its trailer",
       {"flash", File("short.rom", {1, 2, 3})},
       {1, {{100, 20}}, 5},
       2,
       FormatText(text::kFirmwareTooShortFormat, (dir.path() / "short.rom").string()),
       "The file is 3 bytes long; a firmware image needs at least 7 (its device type, version "
       "and address).",
       "damaged"},
      {"a backup of another version",
       {"restore", "--yes", File("v.nast", Nast(0x1235, {1, {{100, 20}}, 5}))},
       {1, {{100, 20}}, 5},
       1,
       std::string(text::kSettingsVersionMismatch),
       "The backup holds settings of version 0x1235; the device has version 0x1234.",
       "backup_version"},
      {"a backup of another layout",
       {"restore", "--yes", File("l.nast", Nast(0x1234, {1, {{100, 20}}, 6}))},
       {1, {{100, 20}}, 5},
       1,
       std::string(text::kLayoutVersionMismatch),
       "The backup's settings layout is version 6; the device's firmware has layout version 5 "
       "(both of version 0x1234).",
       "backup_layout"},
      {"a damaged entry in the file",
       {"restore", "--yes", File("b.nast", Nast(0x1234, {1, {{10, 20}}, 5}))},
       {1, {{100, 20}}, 5},
       1,
       FormatText(text::kBadBackupRegionFormat, "1"),
       "Region 1 in the file's table has offset 10 and size 20; a region needs an offset of at "
       "least 32, a size of at least 4, and offset + size - 4 at most 4096.",
       "damaged"},
      {"a damaged entry in the device",
       {"restore", "--yes", File("d.nast", Nast(0x1234, {1, {{100, 20}}, 5}))},
       {1, {{4090, 20}}, 5},
       1,
       FormatText(text::kBadDeviceRegionFormat, "1"),
       "Region 1 in the device's table has offset 4090 and size 20; a region needs an offset of "
       "at least 32, a size of at least 4, and offset + size - 4 at most 4096.",
       "damaged"},
      {"a file cut inside a region",
       {"restore", "--yes", File("c.nast", Nast(0x1234, {1, {{3000, 200}}, 5}, 2000))},
       {1, {{3000, 200}}, 5},
       1,
       FormatText(text::kRegionBeyondFileFormat, "1"),
       "Region 1 (offset 3000, size 200) needs the file to be at least 3166 bytes long; it is "
       "2002.",
       "damaged"},
      {"more regions than a table holds",
       {"restore", "--yes", File("m.nast", Nast(0x1234, {15, {}, 5}))},
       {15, {}, 5},
       1,
       std::string(text::kTooManyRegions),
       "The region table names 15 regions; it holds at most 14.",
       "damaged"},
      {"a backup whose table names no region",
       {"restore", "--yes", File("n.nast", Nast(0x1234, {-5, {{100, 20}}, 5}))},
       {1, {{100, 20}}, 5},
       1,
       std::string(text::kNoBackupRegions),
       "The file's region table names -5 regions: a restore needs at least 1, or it would write "
       "nothing.",
       "damaged"},
      {"a device whose table names no region",
       {"restore", "--yes", File("z.nast", Nast(0x1234, {1, {{100, 20}}, 5}))},
       {0, {{100, 20}}, 5},
       1,
       std::string(text::kNoDeviceRegions),
       "The device's region table names 0 regions: a restore needs at least 1, or it would "
       "write nothing.",
       "damaged"},
      {"a backup too short for its table",
       {"restore", "--yes", File("s.nast", std::vector<uint8_t>(30, 0))},
       {1, {{100, 20}}, 5},
       2,
       std::string(text::kSettingsFileTooShort),
       "The file is 30 bytes long; a settings backup needs at least 70 (its version word and "
       "region table).",
       "damaged"},
      {"a backup folder that does not exist",
       {"backup", "--dir", missing},
       {1, {{100, 20}}, 5},
       2,
       FormatText(text::kCliNoSuchFolderFormat, missing),
       "The folder " + missing + " does not exist: create it or give another folder.",
       "folder"},
      {"a backup folder that is a file",
       {"backup", "--dir", plainFile},
       {1, {{100, 20}}, 5},
       2,
       FormatText(text::kCliNoSuchFolderFormat, plainFile),
       plainFile + " is a file, not a folder: give the folder the file should go into.",
       "folder"},
      {"a backup folder where no file can be made",
       {"backup", "--dir", "/proc"},
       {1, {{100, 20}}, 5},
       2,
       FormatText(FormatText(text::kFolderNotWritableFormat, "/proc"), "No such file or directory"),
       "No files can be created in /proc (the system says: No such file or directory): give a "
       "folder on a disk you can write to.",
       "folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.args.back() == "/proc" && !kProcIsAFolderWithoutFiles) continue;
    f.device.SetTable(c.device);
    Result r = Run(c.args);
    EXPECT_EQ(r.status, c.status);
    // Compares all of stderr, so a further line, or the two in the other order, fails as well.
    EXPECT_EQ(r.err, c.message + "\n" + c.values + "\n");

    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--json");
    r = Run(args);
    EXPECT_EQ(r.status, c.status);
    // The values ride on the event that closes with the message: the step's own, or the
    // run's for input refused before any step.
    int carriers = 0;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      // Throws on a line that is not JSON, so the case also fails if plain text gets in among the
      // events.
      const json event = json::parse(line);
      if (!event.contains("values")) continue;
      ++carriers;
      EXPECT_EQ(event["event"], c.status == 2 ? "finished" : "step_finished");
      EXPECT_EQ(event["message"], c.message);
      EXPECT_EQ(event["values"]["kind"], c.kind);
      EXPECT_EQ(event["values"]["text"], c.values);
    }
    // Without this count, a run whose events carry no values would skip every check in the loop
    // and pass. It also rules out the values being sent twice.
    EXPECT_EQ(carriers, 1) << r.out;
    // The requests are not cleared between cases, so this covers both runs and all the cases
    // before them.
    EXPECT_EQ(Writes(), 0u);
  }
}

// Dry runs that would succeed print their plan; those the checks refuse print nothing on stdout
// and end with status 1.
TEST_F(CliValueLinesTest, ADryRunChecksAsTheStepDoesAndWritesNothing) {
  // Two pages of 16384 bytes plus the trailer: 32768 bytes in 16 rows of 2048. The trailer's
  // address 0x9D000000 is physical 0x1D000000, and the last byte is at 0x1D000000 + 0x8000 - 1 =
  // 0x1D007FFF.
  const std::string rom = File("fit.rom", Rom(2 * 16384 + 7, 9, 0x1234));
  // Four bytes of each region's size are not written: 20 gives 16 and 36 gives 32, 48 in all.
  const std::string nast = File("fit.nast", Nast(0x1234, {2, {{100, 20}, {200, 36}}, 5}));
  // Matches the table in fit.nast, so the restore passes its checks; it stays in place for the
  // --json run at the end.
  f.device.SetTable({2, {{100, 20}, {200, 36}}, 5});
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out;
  } cases[] = {
      {"flash",
       {"flash", "--dry-run", rom},
       0,
       "Dry run: the update would erase 2 pages and program 16 rows, 32768 bytes, at physical "
       "addresses 0x1D000000 to 0x1D007FFF; nothing was written.\n"},
      {"restore, with no question even on a terminal",
       {"restore", "--dry-run", nast},
       0,
       "Dry run: the restore would write 2 regions, 48 bytes; nothing was written.\n"
       "  region 1: 16 bytes to offset 100 (length 16 named to the device)\n"
       "  region 2: 32 bytes to offset 200 (length 32 named to the device)\n"},
      {"flash of an image for another device",
       {"flash", "--dry-run", File("other.rom", Rom(16384 + 7, 1, 0x0100))},
       1,
       ""},
      {"restore of another version",
       {"restore", "--dry-run", File("v.nast", Nast(0x1235, {1, {{100, 20}}, 5}))},
       1,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Makes the connect count below that of this case alone.
    f.device.requests.clear();
    // Stdin counts as a terminal here, so a question could be asked; the check for its text shows
    // that none was.
    const Result r = Run(c.args, true);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err.find(text::kReplugQuestion), std::string::npos) << r.err;
    // Even a refused dry run connects once, since the checks compare the file with what the device
    // reports.
    EXPECT_EQ(f.device.Requests(cmdConnect).size(), 1u);
    EXPECT_EQ(Writes(), 0u);
  }

  const Result r = Run({"--json", "restore", "--dry-run", nast});
  std::istringstream lines(r.out);
  std::optional<json> plan;
  for (std::string line; std::getline(lines, line);) {
    const json event = json::parse(line);
    // Each event needs an "event" key: operator[] on a const json has no fallback for a missing
    // one.
    if (event["event"] == "plan") plan = event;
  }
  // Ends the test here if no plan came, before the empty optional is dereferenced.
  ASSERT_TRUE(plan) << r.out;
  EXPECT_EQ((*plan)["step"], "restore");
  EXPECT_EQ((*plan)["bytes"], 48);
  ASSERT_EQ((*plan)["regions"].size(), 2u);
  EXPECT_EQ((*plan)["regions"][1]["offset"], 200);
  EXPECT_EQ((*plan)["regions"][1]["bytes"], 32);
  EXPECT_EQ((*plan)["regions"][1]["length"], 32);
}

}  // namespace
}  // namespace corvane::testing
