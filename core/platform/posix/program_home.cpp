#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <system_error>

#include "platform/program_home.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;

bool SameFolder(const fs::path& a, const fs::path& b) {
  if (a.empty() || b.empty()) return false;
  std::error_code ec;
  if (fs::equivalent(a, b, ec)) return true;
  return a.lexically_normal() == b.lexically_normal();
}

std::string EnvironmentValue(const char* name) {
  const char* value = getenv(name);
  return value ? value : "";
}

// The home folder from the password database, for a session without HOME.
std::string HomeOfUser() {
  const passwd* entry = getpwuid(getuid());
  return entry && entry->pw_dir ? entry->pw_dir : "";
}

}  // namespace

fs::path ProgramHome(const fs::path& executable, const fs::path& installedFolder,
                     const std::string& xdgConfigHome, const std::string& home) {
  const fs::path folder = executable.parent_path();
  const bool installed = SameFolder(folder, installedFolder);
  if (!installed && ::access(folder.c_str(), W_OK) == 0) return executable;

  // Only an absolute XDG_CONFIG_HOME counts; a relative one is to be ignored.
  fs::path config;
  if (!xdgConfigHome.empty() && fs::path(xdgConfigHome).is_absolute()) {
    config = xdgConfigHome;
  } else if (!home.empty()) {
    config = fs::path(home) / ".config";
  } else {
    return executable;  // nowhere else to go: the ini file's error will say what failed
  }
  return config / "corvane" / executable.filename();
}

fs::path ProgramHome(const fs::path& executable, const fs::path& installedFolder) {
  std::string home = EnvironmentValue("HOME");
  if (home.empty()) home = HomeOfUser();
  return ProgramHome(executable, installedFolder, EnvironmentValue("XDG_CONFIG_HOME"), home);
}

}  // namespace corvane
