// The ini file: Windows format, read and written at once, never left half-written.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/ini_file.h"
#include "app/ini_text.h"
#include "base/errors.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

void Write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

IniText TextOf(const std::string& text) {
  return IniText(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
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

TEST(IniText, LinesReadAsTheirTrimmedTextSays) {
  struct Case {
    const char* text;
    const char* section;
    const char* key;
    std::optional<std::string> value;
  } cases[] = {
      {" [ Common ] \n  Auto =  1 \n", "common", "AUTO", "1"},
      {"[Common]\n;Auto=1\nAuto\n", "Common", "Auto", std::nullopt},
      {"[Common]\n[Auto=1]\n", "Common", "Auto", std::nullopt},
      {"[Common]\n[Auto=1]\n", "Auto=1", "x", std::nullopt},
      {"[Common]\nAuto==1\n", "Common", "Auto", "=1"},
      {"[Common]\n=1\n", "Common", "", "1"},
      {"[]\nAuto=1\n", "", "Auto", "1"},
      {"Auto=1\n[Common]\n", "Common", "Auto", std::nullopt},
      {"[Common]\r\nAuto=1\r\r\n", "Common", "Auto", "1"},
      // The first key of any section of that name.
      {"[Common]\nOther=0\n[RS232]\nAuto=2\n[COMMON]\nAuto=1\nAuto=3\n", "Common", "Auto", "1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TextOf(c.text).Value(c.section, c.key), c.value) << c.text;
  }
  EXPECT_EQ(TextOf("[S]\nA=1\n;B=2\n[T]\nC=3\n[s]\n D =\n").Keys("S"),
            (std::vector<std::string>{"A", "D"}));
}

TEST(IniText, SetChangesOneLineAndReadsBackAsSet) {
  struct Case {
    const char* text;
    const char* section;
    const char* key;
    const char* written;
  } cases[] = {
      // In place, whatever the line looked like.
      {"; top\n[Common]\n  auto = 0 \nPort=3\n", "Common", "Auto",
       "; top\r\n[Common]\r\nAuto=1\r\nPort=3\r\n"},
      // After the section's last line that is not blank, a comment counting as one.
      {"[Common]\nPort=3\n; note\n \n\t\n[RS232]\n", "Common", "Auto",
       "[Common]\r\nPort=3\r\n; note\r\nAuto=1\r\n \r\n\t\r\n[RS232]\r\n"},
      // Only the first section of that name is written, even when a later one has the key.
      {"[Common]\nPort=3\n[Common]\nAuto=0\n", "Common", "Auto",
       "[Common]\r\nPort=3\r\nAuto=1\r\n[Common]\r\nAuto=0\r\n"},
      // A new section at the end; a last line without its line end keeps its "\r".
      {"[RS232]\nPort=3\r", "Common", "Auto", "[RS232]\r\nPort=3\r\r\n[Common]\r\nAuto=1\r\n"},
  };
  for (const Case& c : cases) {
    IniText ini = TextOf(c.text);
    ini.Set(c.section, c.key, "1");
    EXPECT_EQ(ini.Text(), c.written) << c.text;
    EXPECT_EQ(ini.Value(c.section, c.key), "1") << c.text;
    EXPECT_EQ(TextOf(ini.Text()).Text(), ini.Text()) << c.text;
  }
  // A line set is read as what it now says, not as what it was.
  IniText ini = TextOf("[Common]\nAuto=0\n");
  ini.Set("Common", "Auto", "");
  ini.Set("Common", "Port", "7");
  EXPECT_EQ(ini.Value("Common", "Auto"), "");
  EXPECT_EQ(ini.Keys("Common"), (std::vector<std::string>{"Auto", "Port"}));
  ini.Set("Common", "Port", "8");
  EXPECT_EQ(ini.Value("common", "port"), "8");
}

// Files of thousands of lines, most of them blank, and lines of nothing but blanks: the kind
// of input that reading had been slowest on.
TEST(IniText, LongFilesOfBlankLines) {
  const std::string blanks(4000, ' ');
  const std::string text =
      "[S]\nK=1\n" + std::string(5000, '\n') + blanks + "\n[T]\nK=2\n" + blanks;
  IniText ini = TextOf(text);
  EXPECT_EQ(ini.Value("S", "K"), "1");
  EXPECT_EQ(ini.Value("T", "K"), "2");
  ini.Set("S", "New", "3");
  ini.Set("T", "New", "4");
  std::string expected = "[S]\r\nK=1\r\nNew=3\r\n";
  for (int i = 0; i < 5000; ++i) expected += "\r\n";
  expected += blanks + "\r\n[T]\r\nK=2\r\nNew=4\r\n" + blanks + "\r\n";
  EXPECT_EQ(ini.Text(), expected);
}

}  // namespace
}  // namespace corvane::testing
