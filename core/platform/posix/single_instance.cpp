#include "platform/single_instance.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace corvane {
namespace {

class LockFileClaim final : public SingleInstanceClaim {
 public:
  explicit LockFileClaim(int fd) : fd_(fd) {}
  // Closing the descriptor releases the lock. The file stays: removing it would let a
  // third copy lock a fresh file while the second still waits on the old one.
  ~LockFileClaim() override { ::close(fd_); }

 private:
  int fd_;
};

// A name that is safe as one file name in a shared folder.
std::string LockFileName(const std::string& programName) {
  std::string name;
  for (char c : programName) name.push_back(c == '/' || c == '\0' ? '_' : c);
  if (name.empty() || name == "." || name == "..") name = "_" + name;
  return name;
}

std::string LockFolder() {
  if (const char* runtime = ::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    struct stat info;
    if (::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()) {
      return runtime;
    }
  }
  const char* temp = ::getenv("TMPDIR");
  return temp && temp[0] == '/' ? temp : "/tmp";
}

}  // namespace

std::unique_ptr<SingleInstanceClaim> ClaimSingleInstance(const std::string& programName) {
  // The user id keeps users apart in a shared temporary folder.
  const std::string path =
      LockFolder() + "/" + LockFileName(programName) + "." + std::to_string(::getuid()) + ".lock";
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  // A file that someone else planted is not ours to lock.
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    ::close(fd);
    return nullptr;
  }
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<LockFileClaim>(fd);
}

}  // namespace corvane
