// Where the desktop program keeps its ini file and backups on Linux.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "platform/program_home.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

// The install folder is passed in as bin, so a temporary folder can play its part. Only build and
// bin are created; the home and XDG folders are just named.
TEST(ProgramHomeTest, BesideTheExecutableUnlessInstalled) {
  TempDir dir;
  const fs::path build = dir.path() / "build" / "gui";
  const fs::path bin = dir.path() / "usr" / "bin";
  fs::create_directories(build);
  fs::create_directories(bin);
  const std::string home = (dir.path() / "home").string();
  const std::string xdg = (dir.path() / "xdg").string();

  struct Case {
    const char* what;
    fs::path executable;
    std::string xdgConfigHome;
    fs::path expected;
  };
  // In the second case the program lies in usr, the parent of bin, which shows that only the
  // install folder itself counts. The detour case spells bin as bin/../bin, which a plain
  // comparison of the two paths would take for another folder.
  const Case cases[] = {
      {"a build folder keeps its ini beside the program", build / "corvane", xdg,
       build / "corvane"},
      {"a writable folder that is not the install folder", bin.parent_path() / "corvane", xdg,
       bin.parent_path() / "corvane"},
      {"the install folder: XDG_CONFIG_HOME", bin / "corvane", xdg,
       fs::path(xdg) / "corvane" / "corvane"},
      {"the install folder, no XDG_CONFIG_HOME: ~/.config", bin / "corvane", "",
       fs::path(home) / ".config" / "corvane" / "corvane"},
      {"a relative XDG_CONFIG_HOME is ignored", bin / "corvane", "relative/config",
       fs::path(home) / ".config" / "corvane" / "corvane"},
      {"the install folder named with a detour", bin / ".." / "bin" / "corvane", xdg,
       fs::path(xdg) / "corvane" / "corvane"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProgramHome(c.executable, bin, c.xdgConfigHome, home), c.expected) << c.what;
  }
}

// The install folder would send the ini to the user's config folder, but with both XDG_CONFIG_HOME
// and the home folder empty there is none to name, so the executable's path comes back unchanged.
TEST(ProgramHomeTest, WithoutAnyUserFolderTheExecutableStays) {
  TempDir dir;
  const fs::path bin = dir.path() / "bin";
  fs::create_directories(bin);
  EXPECT_EQ(ProgramHome(bin / "corvane", bin, "", ""), bin / "corvane");
}

TEST(ProgramHomeTest, AFolderThisUserCannotWriteSendsTheIniToTheConfigFolder) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  TempDir dir;
  const fs::path locked = dir.path() / "locked";
  fs::create_directories(locked);
  // Reading and entering stay allowed, so the missing write permission is the only obstacle.
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
  // The install folder given here is a different one, so the config folder can be chosen only
  // because locked refuses writing.
  const fs::path result =
      ProgramHome(locked / "corvane", dir.path() / "elsewhere", "", (dir.path() / "h").string());
  // Write permission is given back before the result is checked and before TempDir goes out of
  // scope.
  fs::permissions(locked, fs::perms::owner_all);
  EXPECT_EQ(result, dir.path() / "h" / ".config" / "corvane" / "corvane");
}

}  // namespace
}  // namespace corvane::testing
