// `inspect FILE` in-process: what it tells of each kind of file, its exit status, its event,
// and that it never reaches for a port.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli_test_fixture.h"
#include "settings/backup_file.h"
#include "settings_fake_device.h"

namespace corvane::testing {
namespace {

using nlohmann::json;

// Runs inspect on files built byte by byte and compares the report, the exit status and the JSON
// events. Two builders make the input: the one below writes a region table into a filled image and
// wraps it as a settings backup, the other makes a firmware image that ends in a trailer. Status 0
// stands for an intact file, 1 for a recognised file that is damaged, and 2 for something that
// cannot be inspected. Both tests end by checking that no port was opened in any of their runs.
std::vector<uint8_t> Nast(uint16_t version, const TableSpec& table, size_t imageSize = 4064) {
  std::vector<uint8_t> image(imageSize, 0x42);
  WriteTable(image, table);
  return BuildBackupFile(version, image);
}

// An image for type 1, version 0x0100 at 0x9D000000.
std::vector<uint8_t> RomBytes(size_t size) {
  // The filler stays as it is below 7 bytes, which gives the file that is too short for its
  // trailer.
  std::vector<uint8_t> bytes(size, 0x5A);
  if (size >= 7) {
    // Multi-byte values are little-endian: 00 01 is version 0x0100, and 00 00 00 9D is address
    // 0x9D000000.
    const uint8_t trailer[] = {1, 0x00, 0x01, 0x00, 0x00, 0x00, 0x9D};
    std::copy(std::begin(trailer), std::end(trailer), bytes.end() - 7);
  }
  return bytes;
}

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

using CliInspectTest = CliCommandTest;

// The sizes sit on the limits: 2097160 bytes is one more than the largest image, and 69 is one
// less than the smallest backup. For a partial page, 16384 + 1000 + 7 bytes less the trailer leave
// one whole page and 1000 bytes. For the cut file, region offsets count from 32 and the version
// word takes 2 bytes, so offset 3000 with size 200 needs 2 + (3000 - 32) + 200 - 4 = 3166 bytes,
// while a 2000-byte image makes a file of 2002.
TEST_F(CliInspectTest, TellsWhatEachFileHoldsAndWhetherItIsIntact) {
  const struct {
    const char* name;
    // The extension matters: .rom (in either case) and .nast settle the kind of file even when its
    // content is damaged, and with .bin the content has to tell.
    std::string file;
    std::vector<uint8_t> bytes;
    int status;
    std::vector<std::string> lines;  // in the output, each whole
    const char* damage;              // the first damage's name in the event, or ""
  } cases[] = {
      {"whole pages only",
       "a.rom",
       RomBytes(2 * 16384 + 7),
       0,
       {"Device type: 1", "Firmware version: 0x0100", "Base address: 0x9D000000",
        "Whole pages: 2 of 16384 bytes",
        "An update erases 2 pages and programs 16 rows, 32768 bytes, at physical addresses "
        "0x1D000000 to 0x1D007FFF.",
        "Intact: the step that takes this file would use it."},
       ""},
      {"a partial last page",
       "b.rom",
       RomBytes(16384 + 1000 + 7),
       0,
       {"Whole pages: 1 of 16384 bytes",
        "Partial last page: 1000 bytes in front of the trailer, not programmed"},
       ""},
      {"no whole page",
       "c.rom",
       RomBytes(100),
       0,
       {"Whole pages: 0 of 16384 bytes",
        "An update erases and programs nothing: the image holds no whole page."},
       ""},
      {"shorter than its trailer",
       "d.ROM",
       RomBytes(5),
       1,
       {"  The file is 5 bytes long; a firmware image needs at least 7 (its device type, "
        "version and address)."},
       "too_short"},
      {"empty",
       "e.rom",
       {},
       1,
       {"  The file is 0 bytes long; a firmware image needs at least 7 (its device type, "
        "version and address)."},
       "too_short"},
      {"larger than any image",
       "f.rom",
       RomBytes(2 * 1024 * 1024 + 8),
       1,
       {"  The file is 2097160 bytes long; a firmware image for this device is at most "
        "2097159."},
       "too_large"},
      {"a sound backup",
       "g.nast",
       Nast(0x0100, {2, {{100, 20}, {200, 8}}, 7}),
       0,
       {"Version word: 0x0100", "Layout version: 7", "Regions: 2",
        "  region 1: offset 100, size 20", "  region 2: offset 200, size 8",
        "Intact: the step that takes this file would use it."},
       ""},
      // The version word is only judged against a device.
      {"a version word no device has",
       "h.nast",
       Nast(0xFFFF, {1, {{100, 20}}, 7}),
       0,
       {"Version word: 0xFFFF"},
       ""},
      {"a backup too short for its table",
       "i.nast",
       std::vector<uint8_t>(69, 0),
       1,
       {"  The file is 69 bytes long; a settings backup needs at least 70 (its version word and "
        "region table)."},
       "too_short"},
      {"a table with too many regions",
       "j.nast",
       Nast(0x0100, {15, {}, 7}),
       1,
       {"  The region table names 15 regions; it holds at most 14."},
       "too_many_regions"},
      {"a region before the image",
       "k.nast",
       Nast(0x0100, {2, {{100, 20}, {16, 20}}, 7}),
       1,
       {"  Region 2 in the file's table has offset 16 and size 20; a region needs an offset of "
        "at least 32, a size of at least 4, and offset + size - 4 at most 4096."},
       "bad_region"},
      {"a file cut inside a region",
       "l.nast",
       Nast(0x0100, {1, {{3000, 200}}, 7}, 2000),
       1,
       {"  Region 1 (offset 3000, size 200) needs the file to be at least 3166 bytes long; it is "
        "2002."},
       "region_beyond_file"},
      // Without a known extension the content decides.
      {"a backup by its content",
       "saved.bin",
       Nast(0x0100, {1, {{100, 20}}, 7}),
       0,
       {"Regions: 1"},
       ""},
      {"an image by its content",
       "firmware.bin",
       RomBytes(16384 + 7),
       0,
       {"Whole pages: 1 of 16384 bytes"},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = File(c.file, c.bytes);
    const Result r = Run({"inspect", path});
    EXPECT_EQ(r.status, c.status) << r.err;
    for (const std::string& line : c.lines) {
      // The added line breaks make this a match of whole lines, the first one included: "Regions:
      // 1" would not be found in "Regions: 15".
      EXPECT_TRUE(Contains("\n" + r.out, "\n" + line + "\n")) << line << "\n---\n" << r.out;
    }
    // The word must appear for the damaged files and be absent for the intact ones.
    EXPECT_EQ(Contains(r.out, "Damaged:"), c.status == 1) << r.out;

    // The same file again as JSON, which must give the same status.
    const Result j = Run({"--json", "inspect", path});
    EXPECT_EQ(j.status, c.status);
    std::istringstream events(j.out);
    std::string first, last;
    std::getline(events, first);
    // The closing event is expected on the second line, right after the inspection. If it were
    // missing, the string would stay empty and parsing it below would throw.
    std::getline(events, last);
    const json inspected = json::parse(first);
    EXPECT_EQ(inspected["event"], "file_inspected");
    // The size is that of the whole file, trailer or version word included.
    EXPECT_EQ(inspected["size"], c.bytes.size());
    EXPECT_EQ(inspected["intact"], c.status == 0);
    // True when the expected name is not an empty string.
    if (*c.damage) {
      // Ends the test on an empty list, because the next line reads element 0 of a const array,
      // which must exist.
      ASSERT_FALSE(inspected["damages"].empty());
      // Only the first damage is compared, so a file may report more than one.
      EXPECT_EQ(inspected["damages"][0]["damage"], c.damage);
    } else {
      EXPECT_TRUE(inspected["damages"].empty());
    }
    EXPECT_EQ(json::parse(last)["event"], "finished");
  }
  EXPECT_TRUE(ports.opened.empty());
  // The list of attached devices was not read either, so inspect works with nothing plugged in.
  EXPECT_EQ(devices.reads, 0);
}

TEST_F(CliInspectTest, AFileOfNeitherKindOrNoFileAtAllCannotBeInspected) {
  // The files are created while this array is initialised, before the first run. The second case
  // holds the same bytes as j.nast above, which gave status 1 there: without a known extension a
  // damaged table no longer identifies a backup, so the result is 2.
  const struct {
    const char* name;
    std::string path;
  } cases[] = {
      {"text", File("notes.txt", std::vector<uint8_t>(300, 'a'))},
      {"a backup's size but a damaged table", File("x.bin", Nast(0x0100, {15, {}, 7}))},
      {"no such file", (dir.path() / "missing.rom").string()},
      {"a folder", dir.path().string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = Run({"inspect", c.path});
    EXPECT_EQ(r.status, 2) << r.err;
    // Nothing may reach stdout, not even part of a report; the reason goes to stderr.
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(r.err.empty());
  }
  EXPECT_TRUE(ports.opened.empty());
}

}  // namespace
}  // namespace corvane::testing
