// The ini file: Windows format, read and written at once, never left half-written.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/ini_file.h"
#include "base/errors.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

void Write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(IniFile, ProgramIniSitsBesideTheExecutable) {
  EXPECT_EQ(TMIniFile::PathFor("/opt/tools/Loader.exe"),
            std::filesystem::path("/opt/tools/Loader.ini"));
  EXPECT_EQ(TMIniFile::PathFor("/opt/tools/corvane"),
            std::filesystem::path("/opt/tools/corvane.ini"));
}

TEST(IniFile, MissingFileIsCreatedWithOneBlankLineAndReadsDefaults) {
  TempDir dir;
  TMIniFile ini(dir.path() / "corvane");
  EXPECT_EQ(FileText(dir.path() / "corvane.ini"), " \r\n");
  EXPECT_EQ(ini.ReadInteger("RS232", "Port", 4), 4);
  EXPECT_TRUE(ini.ReadBool("Common", "Auto", true));
  EXPECT_EQ(ini.ReadString("MainWindow", "Left", "x"), "x");
}

TEST(IniFile, ExistingFileIsLeftAsItIs) {
  TempDir dir;
  Write(dir.path() / "corvane.ini", "[RS232]\r\nPort=9\r\n");
  TMIniFile ini(dir.path() / "corvane");
  EXPECT_EQ(ini.ReadInteger("RS232", "Port", 0), 9);
}

TEST(IniFile, IntegerForms) {
  TempDir dir;
  Write(dir.path() / "a.ini",
        "[S]\r\nDec=42\r\nNeg=-20\r\nHex=0x1F\r\nHexUpper=0X10\r\nText=abc\r\nEmpty=\r\n"
        "Spaced =  7 \r\nHalf=12abc\r\n");
  IniFile ini(dir.path() / "a.ini");
  struct Case {
    const char* key;
    int32_t expected;
  } cases[] = {{"Dec", 42},   {"Neg", -20},  {"Hex", 31},  {"HexUpper", 16}, {"Text", -5},
               {"Empty", -5}, {"Spaced", 7}, {"Half", -5}, {"Missing", -5}};
  for (const auto& c : cases) EXPECT_EQ(ini.ReadInteger("S", c.key, -5), c.expected) << c.key;
  EXPECT_TRUE(ini.ReadBool("S", "Dec", false));
}

TEST(IniFile, SectionsAndKeysIgnoreCase) {
  TempDir dir;
  Write(dir.path() / "a.ini", "[common]\r\nauto=0\r\n[RS232]\r\nPORT=3\r\n");
  IniFile ini(dir.path() / "a.ini");
  EXPECT_FALSE(ini.ReadBool("Common", "Auto", true));
  EXPECT_EQ(ini.ReadInteger("rs232", "Port", 0), 3);
  ini.WriteInteger("Rs232", "port", 5);
  EXPECT_EQ(ini.ReadInteger("RS232", "Port", 0), 5);
  EXPECT_EQ(FileText(dir.path() / "a.ini"), "[common]\r\nauto=0\r\n[RS232]\r\nport=5\r\n");
}

TEST(IniFile, WritesKeepEverythingElse) {
  TempDir dir;
  const auto path = dir.path() / "a.ini";
  Write(path, " \r\n");
  IniFile ini(path);
  ini.WriteBool("Common", "Auto", false);
  ini.WriteInteger("MainWindow", "Left", -20);
  ini.WriteInteger("Common", "Other", 1);
  ini.WriteString("Ports", "COM5", "/dev/pts/7");
  EXPECT_EQ(FileText(path),
            " \r\n[Common]\r\nAuto=0\r\nOther=1\r\n[MainWindow]\r\nLeft=-20\r\n"
            "[Ports]\r\nCOM5=/dev/pts/7\r\n");
  EXPECT_EQ(ini.ReadSectionKeys("ports"), (std::vector<std::string>{"COM5"}));
  // Nothing but the ini file itself is left in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST(IniFile, RefusedWriteNamesTheFile) {
  TempDir dir;
  const auto path = dir.path() / "missing-folder" / "a.ini";
  IniFile ini(path);
  try {
    ini.WriteInteger("RS232", "Port", 1);
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_EQ(std::string(e.what()), "Unable to write to " + path.string());
  }
  EXPECT_THROW(TMIniFile(dir.path() / "missing-folder" / "corvane"), FileError);
}

}  // namespace
}  // namespace corvane::testing
