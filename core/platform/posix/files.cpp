#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/scope_exit.h"
#include "platform/files.h"
#include "platform/files_common.h"
#include "platform/posix/write_all.h"

namespace corvane {
namespace {

std::string WriteFailure(const std::filesystem::path& path, int error) {
  return WriteFailureText(path, strerror(error));
}

// The temporary files being written, kept where a signal handler can read them without taking
// a lock or allocating. Each write under way has a slot of its own, so that writes from several
// threads (the devices of `--all`) go side by side and each stays recorded: a slot's path is
// whole before `set` says so, and `set` is cleared before the slot is given back.
struct PendingSlot {
  std::atomic<bool> claimed{false};
  std::atomic<int> set{0};
  char path[4096];
};
// Far more than the writes that can be under way at once: one per device of COM1..COM32, and
// the program's own.
constexpr size_t kPendingSlots = 64;
PendingSlot pendingSlots[kPendingSlots];
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "a signal handler reads the slots");

// Records `path` as a write under way for as long as it lives. A path too long for a slot,
// or no slot free, goes unrecorded, as a file the signal cannot name.
class PendingTemporary {
 public:
  explicit PendingTemporary(const std::filesystem::path& path) {
    const std::string& name = path.native();
    if (name.size() >= sizeof(PendingSlot::path)) return;
    for (PendingSlot& candidate : pendingSlots) {
      if (candidate.claimed.exchange(true, std::memory_order_acquire)) continue;
      slot_ = &candidate;
      std::memcpy(slot_->path, name.c_str(), name.size() + 1);
      slot_->set.store(1, std::memory_order_release);
      return;
    }
  }
  ~PendingTemporary() {
    if (!slot_) return;
    slot_->set.store(0, std::memory_order_release);
    slot_->claimed.store(false, std::memory_order_release);
  }
  PendingTemporary(const PendingTemporary&) = delete;
  PendingTemporary& operator=(const PendingTemporary&) = delete;

 private:
  PendingSlot* slot_ = nullptr;
};

}  // namespace

void RemovePendingTemporaryFile() {
  for (const PendingSlot& slot : pendingSlots) {
    if (slot.set.load(std::memory_order_acquire)) ::unlink(slot.path);
  }
}

std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path, uint64_t maxBytes) {
  // Looked at before opening: opening a FIFO waits for a writer, and opening a device may
  // already act on it.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw FileError(ReadFailureText(path, strerror(errno)));
  if (!S_ISREG(info.st_mode)) throw FileError(NotARegularFileText(path));

  // Without blocking, and looked at again once open: the name may have been replaced since.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw FileError(ReadFailureText(path, strerror(errno)));
  const ScopeExit closeFile([fd] { ::close(fd); });
  if (::fstat(fd, &info) != 0) throw FileError(ReadFailureText(path, strerror(errno)));
  if (!S_ISREG(info.st_mode)) throw FileError(NotARegularFileText(path));
  return ReadOpenFile(path, static_cast<uint64_t>(info.st_size), maxBytes,
                      [&](uint8_t* buffer, size_t size) -> size_t {
                        for (;;) {
                          const ssize_t n = ::read(fd, buffer, size);
                          if (n >= 0) return static_cast<size_t>(n);
                          if (errno != EINTR) {
                            throw FileError(ReadFailureText(path, strerror(errno)));
                          }
                        }
                      });
}

namespace {

FolderProblem ProblemOf(const std::filesystem::path& folder, int error) {
  switch (error) {
    case ENOENT: {
      // The name of the new file does not exist either: it is the folder that decides.
      struct stat info {};
      return ::stat(folder.c_str(), &info) == 0 ? FolderProblem::CannotCreate
                                                : FolderProblem::DoesNotExist;
    }
    case ENOTDIR:
      return FolderProblem::NotAFolder;
    case EACCES:
    case EPERM:
      return FolderProblem::NotWritable;
    case EROFS:
      return FolderProblem::ReadOnly;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return FolderProblem::NoSpace;
    default:
      return FolderProblem::Other;
  }
}

[[noreturn]] void ThrowNotWritable(const std::filesystem::path& folder, int error) {
  const std::string reason = strerror(error);
  throw FolderError(FolderNotWritableText(folder, reason), ProblemOf(folder, error), reason);
}

}  // namespace

void CheckFolderWritable(const std::filesystem::path& folder, uint64_t reserveBytes) {
  const std::filesystem::path probe =
      TemporaryPathBeside(folder / "write-check", static_cast<unsigned long>(getpid()));
  const PendingTemporary pending(probe);
  int fd;
  do {
    fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) ThrowNotWritable(folder, errno);
  // The blocks are taken for real: a file that is merely made needs no room at all, and a
  // sparse one would find a full disk only when its bytes are written.
  int error = 0;
  if (reserveBytes > 0) {
    do {
      error = ::posix_fallocate(fd, 0, static_cast<off_t>(reserveBytes));
    } while (error == EINTR);
    if (error == EOPNOTSUPP || error == ENOSYS) {
      // A file system without allocation calls: the bytes are written instead.
      const std::vector<uint8_t> zeros(static_cast<size_t>(reserveBytes));
      error = WriteAll(fd, zeros.data(), zeros.size(), 0) == zeros.size() ? 0 : errno;
    }
  }
  ::close(fd);
  ::unlink(probe.c_str());
  if (error == ENOSPC || error == EDQUOT || error == EFBIG) {
    throw FolderError(FolderFullText(folder, reserveBytes), FolderProblem::NoSpace, {});
  }
  if (error != 0) ThrowNotWritable(folder, error);
}

struct AppendFileOpener {
  static AppendFile Make(int fd) { return AppendFile(fd); }
};

AppendFile::AppendFile(AppendFile&& other) noexcept : handle_(other.handle_) {
  other.handle_ = -1;
}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

AppendFile::~AppendFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool AppendFile::Append(std::span<const uint8_t> bytes, std::string& reason) {
  // A regular file never answers EAGAIN; the wait for room does not arise.
  if (WriteAll(static_cast<int>(handle_), bytes.data(), bytes.size(), 0) == bytes.size()) {
    return true;
  }
  reason = strerror(errno);
  return false;
}

bool AppendFile::Append(std::span<const uint8_t> bytes) noexcept {
  return WriteAll(static_cast<int>(handle_), bytes.data(), bytes.size(), 0) == bytes.size();
}

std::optional<AppendFile> OpenAppendFile(const std::filesystem::path& path,
                                         AppendRefusal& refusal) {
  // Looked at before opening: opening a FIFO waits for a reader, and opening a serial port
  // already acts on the line.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) {
      refusal = {true, {}};
      return std::nullopt;
    }
  } else if (errno != ENOENT) {
    refusal = {false, strerror(errno)};
    return std::nullopt;
  }
  // Without blocking, and looked at again once open: the name may have been replaced since.
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // A FIFO that turned up meanwhile answers ENXIO (no reader), a folder EISDIR.
    const int error = errno;
    refusal = {error == ENXIO || error == EISDIR, strerror(error)};
    return std::nullopt;
  }
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    refusal = {true, {}};
    return std::nullopt;
  }
  return AppendFileOpener::Make(fd);
}

bool WriteFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                         ExistingFile existing) {
  const std::filesystem::path temp =
      TemporaryPathBeside(path, static_cast<unsigned long>(getpid()));
  // Recorded before the file exists, so a signal never finds it made but unrecorded.
  const PendingTemporary pending(temp);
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
