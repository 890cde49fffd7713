// Why a port could not be opened: the system's code sorted into kinds, and the line the
// command line shows for each.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "link/open_failure_advice.h"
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

TEST(OpenFailureTest, TheAdviceNamesTheCauseAndTheSystemsWords) {
  const struct {
    OpenFailureKind kind;
    std::string mark;
  } cases[] = {
      {OpenFailureKind::PermissionDenied, "dialout"},
      {OpenFailureKind::PermissionDenied, "04d8:000a"},
      {OpenFailureKind::NoSuchDevice, "Такого устройства нет"},
      {OpenFailureKind::Busy, "занят другой программой"},
      {OpenFailureKind::NotASerialPort, "не последовательный порт"},
      {OpenFailureKind::Other, "Система не открыла порт"},
  };
  for (const auto& c : cases) {
    const std::string advice = OpenFailureAdvice({c.kind, 13, "the system's words"});
    EXPECT_NE(advice.find(c.mark), std::string::npos) << advice;
    EXPECT_NE(advice.find("the system's words"), std::string::npos) << advice;
    EXPECT_EQ(advice.find('\n'), std::string::npos) << advice;
  }
}

}  // namespace
}  // namespace corvane::testing
