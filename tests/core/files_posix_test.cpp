#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "platform/files.h"
#include "platform/files_common.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

constexpr uint64_t kLimit = 100;

std::filesystem::path MakeFile(const std::filesystem::path& path, size_t size) {
  std::ofstream(path, std::ios::binary) << std::string(size, 'x');
  return path;
}

// Reads on a thread of its own so that a read that blocks fails the test instead of hanging
// it; a reader stuck opening a FIFO is let go by opening the FIFO's other end.
std::string ReadFailure(const std::filesystem::path& path) {
  auto reading = std::async(std::launch::async, [path]() -> std::string {
    try {
      ReadWholeFile(path, kLimit);
      return "read without an error";
    } catch (const FileError& e) {
      return e.what();
    }
  });
  if (reading.wait_for(30s) != std::future_status::ready) {
    const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
    reading.wait();
    return "blocked";
  }
  return reading.get();
}

TEST(ReadWholeFile, RefusesWhatIsNoRegularFileOfAFittingSizeWithoutWaitingOnIt) {
  TempDir dir;
  const auto fifo = dir.path() / "pipe.rom";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto zeroLink = dir.path() / "corvane.ini";
  std::filesystem::create_symlink("/dev/zero", zeroLink);

  struct Case {
    std::string name;
    std::filesystem::path path;
    std::string expected;  // a part of the message beside the file's name
  };
  const Case cases[] = {
      {"folder", dir.path(), "не обычный файл"},
      {"missing file", dir.path() / "missing.rom", "Не могу прочитать файл"},
      {"FIFO", fifo, "не обычный файл"},
      {"endless device", "/dev/zero", "не обычный файл"},
      {"random device", "/dev/urandom", "не обычный файл"},
      {"link to an endless device", zeroLink, "не обычный файл"},
      {"file over the limit", MakeFile(dir.path() / "big.nast", kLimit + 1), "слишком большой"},
  };
  for (const auto& c : cases) {
    const std::string message = ReadFailure(c.path);
    EXPECT_NE(message.find(PathToUtf8(c.path)), std::string::npos) << c.name << ": " << message;
    EXPECT_NE(message.find(c.expected), std::string::npos) << c.name << ": " << message;
  }
}

TEST(ReadWholeFile, ReadsRegularFilesUpToTheLimitWhole) {
  TempDir dir;
  for (const size_t size : {size_t{0}, size_t{1}, size_t{kLimit}}) {
    const auto path = MakeFile(dir.path() / ("f" + std::to_string(size)), size);
    EXPECT_EQ(ReadWholeFile(path, kLimit), std::vector<uint8_t>(size, 'x')) << size;
  }
  // A link to a regular file is followed.
  const auto target = MakeFile(dir.path() / "target.ini", 3);
  std::filesystem::create_symlink(target, dir.path() / "link.ini");
  EXPECT_EQ(ReadWholeFile(dir.path() / "link.ini", kLimit).size(), 3u);
}

// Runs `work` in a child process, which may change its limits and mounts without touching the
// test's own, and gives the code it returned (128 + the signal when one ended it).
int InChild(const std::function<int()>& work) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    int code = 100;
    try {
      code = work();
    } catch (...) {
      code = 101;
    }
    ::_exit(code);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

constexpr uint64_t kReserve = 4066;  // a backup file

// 0 when the check refuses `folder` for want of room, naming the folder, and leaves nothing
// behind; otherwise what went wrong.
int RefusedForRoom(const std::filesystem::path& folder) {
  try {
    CheckFolderWritable(folder, kReserve);
    return 1;
  } catch (const FileError& error) {
    if (error.what() != FolderFullText(folder, kReserve)) return 2;
  }
  return FolderNames(folder).empty() ? 0 : 3;
}

TEST(CheckFolderWritable, AFileSizeLimitBelowTheFileIsNoRoom) {
  TempDir dir;
  const int code = InChild([&dir] {
    // The limit is reported as a failed call, not by ending the process.
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit { 1024, 1024 };
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    CheckFolderWritable(dir.path(), 1000);  // fits
    return RefusedForRoom(dir.path());
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(FolderNames(dir.path()), std::vector<std::string>{});
}

// A mount namespace of its own for this process, as root or in a user namespace; false where
// the machine allows neither.
bool OwnMountNamespace() {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  if (::unshare(CLONE_NEWNS) != 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    const auto put = [](const char* file, const std::string& text) {
      const int fd = ::open(file, O_WRONLY);
      if (fd < 0) return false;
      const bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      ::close(fd);
      return whole;
    };
    if (!put("/proc/self/setgroups", "deny") ||
        !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return false;
    }
  }
  // Nothing mounted here is seen outside.
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// A small file system filled to the last block: a file can still be made there, which is all
// the check used to try, but not one with a backup's bytes.
TEST(CheckFolderWritable, AFullDiskIsNoRoom) {
  TempDir dir;
  constexpr int kCannotMount = 77;
  const int code = InChild([&dir] {
    if (!OwnMountNamespace()) return kCannotMount;
    if (::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=64k") != 0) return kCannotMount;
    const int fd = ::open((dir.path() / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
    const std::vector<char> block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    if (errno != ENOSPC) return 11;
    ::close(fd);
    CheckFolderWritable(dir.path(), 0);
    try {
      CheckFolderWritable(dir.path(), kReserve);
      return 1;
    } catch (const FileError& error) {
      if (error.what() != FolderFullText(dir.path(), kReserve)) return 2;
    }
    return FolderNames(dir.path()) == std::vector<std::string>{"filler"} ? 0 : 3;
  });
  if (code == kCannotMount) GTEST_SKIP() << "no mount namespace of its own on this machine";
  EXPECT_EQ(code, 0);
}

// Opens on a thread of its own, so that an open that waits fails the test instead of hanging
// it; what would let it go (a reader of the FIFO) is done when it does.
std::optional<AppendRefusal> RefusalOf(const std::filesystem::path& path) {
  auto opening = std::async(std::launch::async, [path]() -> std::optional<AppendRefusal> {
    AppendRefusal refusal;
    if (OpenAppendFile(path, refusal)) return std::nullopt;
    return refusal;
  });
  if (opening.wait_for(30s) != std::future_status::ready) {
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
    opening.wait();
    if (reader >= 0) ::close(reader);
    ADD_FAILURE() << "opening " << path << " waited";
  }
  return opening.get();
}

TEST(AppendFile, TakesOnlyARegularFileAndNeverWaitsOnWhatItRefuses) {
  TempDir dir;
  const auto fifo = dir.path() / "trace.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto readFifo = dir.path() / "read.fifo";
  ASSERT_EQ(::mkfifo(readFifo.c_str(), 0600), 0);
  const int reader = ::open(readFifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const auto nullLink = dir.path() / "null.trace";
  std::filesystem::create_symlink("/dev/null", nullLink);
  MakeFile(dir.path() / "plain", 1);
  const struct {
    const char* name;
    std::filesystem::path path;
    bool notARegularFile;
  } cases[] = {
      {"folder", dir.path(), true},
      {"FIFO without a reader", fifo, true},
      {"FIFO with a reader", readFifo, true},
      {"device", "/dev/null", true},
      {"link to a device", nullLink, true},
      {"terminal", "/dev/tty", true},
      {"missing folder", dir.path() / "none" / "trace.txt", false},
      {"below a file", dir.path() / "plain" / "trace.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<AppendRefusal> refusal = RefusalOf(c.path);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->notARegularFile, c.notARegularFile);
    EXPECT_EQ(refusal->reason.empty(), c.notARegularFile) << refusal->reason;
  }
  ::close(reader);
}

TEST(AppendFile, AppendsToTheFileThereOrANewOne) {
  TempDir dir;
  const auto path = dir.path() / "trace.txt";
  for (const char* line : {"1 TX 01\n", "2 RX 02\n"}) {
    AppendRefusal refusal;
    std::optional<AppendFile> file = OpenAppendFile(path, refusal);
    ASSERT_TRUE(file) << refusal.reason;
    std::string reason;
    EXPECT_TRUE(file->Append({reinterpret_cast<const uint8_t*>(line), std::strlen(line)}, reason));
  }
  EXPECT_EQ(FileText(path), "1 TX 01\n2 RX 02\n");
}

TEST(AppendFile, AWriteThatFailsGivesTheSystemsReason) {
  TempDir dir;
  const auto path = dir.path() / "trace.txt";
  const int code = InChild([&path] {
    ::signal(SIGXFSZ, SIG_IGN);
    const struct rlimit limit { 16, 16 };
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    AppendRefusal refusal;
    std::optional<AppendFile> file = OpenAppendFile(path, refusal);
    if (!file) return 11;
    const std::vector<uint8_t> line(10, 'x');
    std::string reason;
    if (!file->Append(line, reason)) return 12;
    if (file->Append(line, reason)) return 13;
    return reason == std::strerror(EFBIG) ? 0 : 14;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace corvane::testing
