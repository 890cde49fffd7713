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
