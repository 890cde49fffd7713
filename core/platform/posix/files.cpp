#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "base/errors.h"
#include "platform/files.h"
#include "platform/files_common.h"
#include "platform/posix/write_all.h"

namespace corvane {
namespace {

std::string WriteFailure(const std::filesystem::path& path, int error) {
  return WriteFailureText(path, strerror(error));
}

}  // namespace

bool WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                         ExistingFile existing) {
  const std::filesystem::path temp =
      TemporaryPathBeside(path, static_cast<unsigned long>(getpid()));
  int fd;
  do {
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw FileError(WriteFailure(path, errno));

  auto fail = [&](int error) {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    throw FileError(WriteFailure(path, error));
  };
  // A regular file never answers EAGAIN; the wait for room does not arise.
  if (WriteAll(fd, bytes.data(), bytes.size(), 0) != bytes.size()) fail(errno ? errno : EIO);
  if (::fsync(fd) != 0) fail(errno);
  if (::close(fd) != 0) {
    fd = -1;
    fail(errno);
  }
  fd = -1;

  if (existing == ExistingFile::Keep) {
    // link() refuses an existing target, so two writers can never replace each other.
    if (::link(temp.c_str(), path.c_str()) != 0) {
      int error = errno;
      ::unlink(temp.c_str());
      if (error == EEXIST) return false;
      throw FileError(WriteFailure(path, error));
    }
    ::unlink(temp.c_str());
    return true;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) fail(errno);
  return true;
}

std::filesystem::path ExecutablePath() {
  // Linux's procfs names the running program in /proc/self/exe, FreeBSD's and NetBSD's in
  // /proc/curproc/file and /proc/curproc/exe; where none is there it stays unknown (empty).
  for (const char* link : {"/proc/self/exe", "/proc/curproc/exe", "/proc/curproc/file"}) {
    std::error_code ec;
    auto path = std::filesystem::read_symlink(link, ec);
    if (!ec) return path;
  }
  return {};
}

std::filesystem::path SystemFileName(const std::filesystem::path& path) {
  return path;
}

}  // namespace corvane
