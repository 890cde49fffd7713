// A user without the rights to the device's port: corvane-cli, run as an unprivileged user, on
// a pseudo-terminal of corvane-sim that only root may open, says that rights are missing and
// what to do, instead of guessing among causes.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_test_support.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSetpriv = "/usr/bin/setpriv";

TEST(CliPortRightsTest, APortTheUserMayNotOpenIsExplained) {
  if (::geteuid() != 0) GTEST_SKIP() << "running the program as another user needs root";
  if (::access(kSetpriv, X_OK) != 0) GTEST_SKIP() << kSetpriv << " is not installed";
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "no user nobody";

  // The build folder may be closed to other users: the program and its image go into a
  // folder everyone may enter.
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  const fs::path cli = dir.path() / "corvane-cli";
  fs::copy_file(CORVANE_CLI_PATH, cli);
  fs::permissions(cli, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  const fs::path rom = dir.path() / "image.rom";
  WriteBytes(rom, RomImage(16384 + 7));
  fs::permissions(rom, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                           fs::perms::others_read);

  SimProcess sim;
  ASSERT_EQ(::chown(sim.Path().c_str(), 0, 0), 0);
  ASSERT_EQ(::chmod(sim.Path().c_str(), 0600), 0);

  const std::vector<std::vector<std::string>> commands = {{"info"}, {"flash", rom.string()}};
  for (const auto& command : commands) {
    SCOPED_TRACE(command.front());
    std::vector<std::string> args = {"--reuid=" + std::to_string(nobody->pw_uid),
                                     "--regid=" + std::to_string(nobody->pw_gid),
                                     "--clear-groups",
                                     cli.string(),
                                     "--port",
                                     sim.Path()};
    args.insert(args.end(), command.begin(), command.end());
    const ProcessResult result = RunProcess(kSetpriv, args, 60000);
    // A given port that cannot be opened ends the run before anything is sent: status 2, one
    // line that names the port and says why.
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find(sim.Path() + ": "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Нет прав на доступ к порту"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("dialout"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
  }
}

}  // namespace
}  // namespace corvane::testing
