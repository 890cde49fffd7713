// Why a port could not be opened on POSIX: errno values sorted into kinds, and what opening a
// path that is missing or not a terminal reports.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "platform/serial_port.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

TEST(OpenFailureTest, SystemCodesAreSortedIntoKinds) {
  const struct {
    int code;
    OpenFailureKind kind;
  } cases[] = {
      {EACCES, OpenFailureKind::PermissionDenied}, {EPERM, OpenFailureKind::PermissionDenied},
      {ENOENT, OpenFailureKind::NoSuchDevice},     {ENXIO, OpenFailureKind::NoSuchDevice},
      {ENODEV, OpenFailureKind::NoSuchDevice},     {EBUSY, OpenFailureKind::Busy},
      {ENOTTY, OpenFailureKind::NotASerialPort},   {EIO, OpenFailureKind::Other},
  };
  for (const auto& c : cases) {
    const OpenFailure failure = OpenFailureFromSystem(c.code);
    EXPECT_EQ(failure.kind, c.kind) << c.code;
    EXPECT_EQ(failure.systemCode, c.code);
    EXPECT_FALSE(failure.systemText.empty()) << c.code;
  }
}

TEST(OpenFailureTest, OpeningSaysWhyItFailed) {
  TempDir dir;
  const auto file = dir.path() / "plain";
  std::ofstream(file) << "not a terminal";
  const struct {
    std::string path;
    OpenFailureKind kind;
  } cases[] = {
      {(dir.path() / "missing").string(), OpenFailureKind::NoSuchDevice},
      {file.string(), OpenFailureKind::NotASerialPort},
      {"", OpenFailureKind::NoSuchDevice},
  };
  for (const auto& c : cases) {
    OpenFailure failure;
    EXPECT_EQ(OpenSerialDevice(c.path, &failure), nullptr) << c.path;
    EXPECT_EQ(failure.kind, c.kind) << c.path;
  }
}

}  // namespace
}  // namespace corvane::testing
