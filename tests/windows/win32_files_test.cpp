// Whole-file writes, the program's own path and the ini file on Windows, with names outside
// the ANSI code page.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/ini_file.h"
#include "base/errors.h"
#include "platform/files.h"
#include "platform/files_common.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

std::vector<std::string> FolderNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(PathToUtf8(entry.path().filename()));
  }
  return names;
}

class Win32Files : public ::testing::Test {
 protected:
  TempDir dir;
  // "Настройки" folder, "резервная копия.nast" file.
  fs::path folder = dir.path() / PathFromUtf8("Настройки");
  fs::path target = folder / PathFromUtf8("резервная копия.nast");
  void SetUp() override { fs::create_directories(folder); }
};

TEST_F(Win32Files, AWholeFileIsWrittenAndReplacedUnderACyrillicName) {
  EXPECT_TRUE(WriteFileAtomically(target, Bytes("first")));
  EXPECT_EQ(ReadWholeFile(target, 1024), Bytes("first"));
  EXPECT_TRUE(WriteFileAtomically(target, Bytes("second, longer")));
  EXPECT_EQ(ReadWholeFile(target, 1024), Bytes("second, longer"));
  // Nothing but the target is left in the folder: no temporary file survives.
  EXPECT_EQ(FolderNames(folder), std::vector<std::string>{"резервная копия.nast"});
}

TEST_F(Win32Files, KeepNeverReplacesAnExistingFile) {
  EXPECT_TRUE(WriteFileAtomically(target, Bytes("kept"), ExistingFile::Keep));
  EXPECT_FALSE(WriteFileAtomically(target, Bytes("other"), ExistingFile::Keep));
  EXPECT_EQ(ReadWholeFile(target, 1024), Bytes("kept"));
  EXPECT_EQ(FolderNames(folder).size(), 1u);
}

TEST_F(Win32Files, ARefusedWriteNamesTheFileAndLeavesNothingBehind) {
  const fs::path missing = folder / PathFromUtf8("нет такой папки") / "x.nast";
  try {
    WriteFileAtomically(missing, Bytes("x"));
    FAIL() << "no error";
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find(PathToUtf8(missing)), std::string::npos) << e.what();
  }

  // A folder in the target's place cannot be replaced by a file; the folder stays and no
  // temporary file is left beside it.
  fs::create_directory(target);
  EXPECT_THROW(WriteFileAtomically(target, Bytes("new")), FileError);
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(FolderNames(folder).size(), 1u);
}

// Folders nested beyond the old 260-character limit, as a technician's archive may be.
TEST_F(Win32Files, FilesDeeperThanTheOld260CharacterLimitAreWrittenReadAndKept) {
  fs::path deep = folder;
  while (deep.native().size() < 320) deep /= PathFromUtf8("папка с прошивками и настройками");
  // The folders themselves are made through the prefixed name, as a person's tool would.
  fs::create_directories(SystemFileName(deep));
  for (const char* name : {"резервная копия.nast", "прошивка.rom"}) {
    SCOPED_TRACE(name);
    const fs::path file = deep / PathFromUtf8(name);
    ASSERT_GT(file.native().size(), 260u);
    EXPECT_TRUE(WriteFileAtomically(file, Bytes("first")));
    EXPECT_FALSE(WriteFileAtomically(file, Bytes("other"), ExistingFile::Keep));
    EXPECT_EQ(ReadWholeFile(file, 1024), Bytes("first"));
    EXPECT_TRUE(WriteFileAtomically(file, Bytes("second")));
    EXPECT_EQ(ReadWholeFile(file, 1024), Bytes("second"));
  }
}

TEST(Win32SystemFileName, OnlyLongPathsGetThePrefixAndEveryFormIsAbsoluteAndClean) {
  const std::wstring longTail(300, L'a');
  const struct {
    std::wstring path, name;
  } cases[] = {
      {L"C:\\short\\file.rom", L"C:\\short\\file.rom"},
      {L"C:\\x\\" + longTail, L"\\\\?\\C:\\x\\" + longTail},
      {L"C:/x/./y/../" + longTail, L"\\\\?\\C:\\x\\" + longTail},
      {L"\\\\server\\share\\" + longTail, L"\\\\?\\UNC\\server\\share\\" + longTail},
      {L"\\\\?\\C:\\" + longTail, L"\\\\?\\C:\\" + longTail},  // already prefixed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(PathToUtf8(fs::path(c.path)).substr(0, 40));
    EXPECT_EQ(SystemFileName(c.path).native(), c.name);
  }
}

TEST(Win32ExecutablePath, IsTheRunningExeWithItsFullPath) {
  const fs::path path = ExecutablePath();
  EXPECT_TRUE(path.is_absolute()) << PathToUtf8(path);
  EXPECT_EQ(path.extension(), ".exe");
  EXPECT_TRUE(fs::exists(path));
}

TEST_F(Win32Files, TheIniFileLivesBesideTheExecutableEvenInACyrillicFolder) {
  const fs::path exe = folder / PathFromUtf8("Корвейн.exe");
  {
    TMIniFile ini(exe);
    EXPECT_EQ(ReadWholeFile(folder / PathFromUtf8("Корвейн.ini"), 1024), Bytes(" \r\n"));
    ini.WriteInteger("RS232", "Port", 7);
  }
  TMIniFile again(exe);
  EXPECT_EQ(again.ReadInteger("rs232", "PORT", 0), 7);
}

}  // namespace
}  // namespace corvane::testing
