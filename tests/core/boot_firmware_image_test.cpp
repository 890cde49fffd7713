// The ".rom" file: trailer, pages, rows and their addresses.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/texts.h"
#include "boot/firmware_image.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

// Checks how a firmware file's bytes turn into a trailer, pages, rows and device addresses. Test
// bytes are built in memory with a trailer in the last seven positions, then parsed directly or
// written to a temporary directory and loaded back. The trailer has to be read first, because its
// base address feeds the address calculation.
std::vector<uint8_t> WithTrailer(size_t size, std::vector<uint8_t> trailer) {
  std::vector<uint8_t> bytes(size);
  // i * 13 repeats after 256 bytes, so without i / 2048 the rows would be identical and a wrong
  // row offset would go unnoticed. Rows 0 and 1 start with 0 and 1.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + i / 2048);
  // Overwrites the end of the pattern, so size must be at least 7.
  std::copy(trailer.begin(), trailer.end(), bytes.end() - 7);
  return bytes;
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

TEST(RomTrailerTest, ReadsTypeVersionAndBaseLittleEndian) {
  const auto trailer = ReadRomTrailer(WithTrailer(100, {0x07, 0x34, 0x12, 0x00, 0x00, 0x00, 0x9D}));
  ASSERT_TRUE(trailer);
  EXPECT_EQ(trailer->ImageType, 7);
  EXPECT_EQ(trailer->ImageVersion, 0x1234);
  EXPECT_EQ(trailer->BaseAddress, 0x9D000000u);
}

TEST(RomTrailerTest, ExactlySevenBytesIsATrailerAndFewerIsNot) {
  // Seven zero bytes pass: length alone decides whether there is a trailer.
  EXPECT_TRUE(ReadRomTrailer(std::vector<uint8_t>(7)));
  EXPECT_FALSE(ReadRomTrailer(std::vector<uint8_t>(6)));
  EXPECT_FALSE(ReadRomTrailer(std::vector<uint8_t>{}));
}

TEST(FirmwareImageTest, PagesAreTheWholeSixteenKilobyteUnits) {
  // A partial page is dropped, not rounded up: 16383 + 7 = 16390 bytes give one page and six bytes
  // over.
  const struct {
    size_t size;
    size_t pages;
  } cases[] = {{7, 0},         {16383, 0},         {16384, 1},      {16383 + 7, 1},
               {2 * 16384, 2}, {3 * 16384 + 7, 3}, {512 * 1024, 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    FirmwareImage image(std::vector<uint8_t>(c.size), RomTrailer{});
    EXPECT_EQ(image.PageCount(), c.pages);
  }
}

TEST(FirmwareImageTest, RowsFollowEachOtherInFileOrder) {
  const auto bytes = WithTrailer(2 * 16384, {1, 0, 0, 0, 0, 0, 0x9D});
  FirmwareImage image(bytes, *ReadRomTrailer(bytes));
  const auto row = image.Row(1, 7);  // the last row: it ends with the trailer
  EXPECT_EQ(row.data(), image.Row(0, 0).data() + 16384 + 7 * 2048);
  EXPECT_TRUE(std::equal(row.begin(), row.end(), bytes.begin() + 16384 + 7 * 2048));
  EXPECT_EQ(row[2047], 0x9D);
}

TEST(FirmwareImageTest, AddressesArePhysical) {
  FirmwareImage image(std::vector<uint8_t>(3 * 16384), RomTrailer{0, 0, 0x9D000000});
  EXPECT_EQ(image.PageAddress(0), 0x1D000000u);
  // 0x9D000000 maps to 0x1D000000, and two pages add 0x8000. Row 3 below adds 3 * 2048 = 0x1800,
  // giving 0x1D009800.
  EXPECT_EQ(image.PageAddress(2), 0x1D008000u);
  EXPECT_EQ(image.RowAddress(2, 3), 0x1D009800u);
}

TEST(LoadFirmwareImageTest, ReadsTheWholeFile) {
  TempDir dir;
  const auto bytes = WithTrailer(16384 + 7, {9, 1, 2, 0, 0, 0, 0x9D});
  WriteFile(dir.path() / "a.rom", bytes);
  const FirmwareImage image = LoadFirmwareImage(dir.path() / "a.rom");
  EXPECT_EQ(image.Size(), bytes.size());
  EXPECT_EQ(image.Trailer().ImageType, 9);
  EXPECT_EQ(image.Trailer().ImageVersion, 0x0201);
}

TEST(LoadFirmwareImageTest, ShortAndMissingFilesAreRefusedNamingTheFile) {
  TempDir dir;
  WriteFile(dir.path() / "short.rom", {1, 2, 3, 4, 5, 6});
  for (const char* name : {"short.rom", "missing.rom"}) {
    SCOPED_TRACE(name);
    try {
      LoadFirmwareImage(dir.path() / name);
      ADD_FAILURE() << "accepted";
    } catch (const FileError& e) {
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace corvane::testing
