/*
 * ReadWholeFile, called without a limit, is given a folder and a missing file, and must answer
 * both with a FileError whose message holds the path as UTF-8.
 */
#include <gtest/gtest.h>

#include "base/errors.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

TEST(ReadWholeFile, UnreadablePathsGiveAFileErrorNamingThem) {
  TempDir dir;
  for (const auto& path : {dir.path(), dir.path() / "missing.rom"}) {
    try {
      ReadWholeFile(path);
      FAIL() << "no error for " << path;
    } catch (const FileError& e) {
      EXPECT_NE(std::string(e.what()).find(PathToUtf8(path)), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace corvane::testing
