// The program's ini file when something other than a file sits at its place: a FIFO would
// keep the window from ever appearing, an endless device would fill the memory. Both are
// refused at once with a FileError naming the file, which the window reports and goes on.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "app/ini_file.h"
#include "base/errors.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

TEST(IniFileOnNoRegularFile, ReadsAndWritesAreRefusedWithoutWaiting) {
  TempDir dir;
  const auto fifoProgram = dir.path() / "fifo" / "corvane";
  const auto zeroProgram = dir.path() / "zero" / "corvane";
  std::filesystem::create_directories(fifoProgram.parent_path());
  std::filesystem::create_directories(zeroProgram.parent_path());
  ASSERT_EQ(::mkfifo(TMIniFile::PathFor(fifoProgram).c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", TMIniFile::PathFor(zeroProgram));

  for (const auto& program : {fifoProgram, zeroProgram}) {
    const auto ini = TMIniFile::PathFor(program);
    SCOPED_TRACE(ini);
    auto attempt = std::async(std::launch::async, [&] {
      std::string errors;
      TMIniFile file(program);
      try {
        file.ReadBool("Common", "Auto", true);
      } catch (const FileError& e) {
        errors += e.what();
      }
      try {
        file.WriteInteger("MainWindow", "Left", 10);
      } catch (const FileError& e) {
        errors += e.what();
      }
      return errors;
    });
    ASSERT_EQ(attempt.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "blocked on the ini file";
    const std::string errors = attempt.get();
    EXPECT_NE(errors.find(PathToUtf8(ini)), std::string::npos) << errors;
    // Nothing replaced what was there.
    EXPECT_FALSE(std::filesystem::is_regular_file(ini));
  }
}

}  // namespace
}  // namespace corvane::testing
