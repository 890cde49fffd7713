// The line the command line shows for each kind of refused port.
#include <gtest/gtest.h>

#include <string>

#include "link/open_failure_advice.h"
#include "platform/serial_port.h"

namespace corvane::testing {
namespace {

// PermissionDenied has two rows because its one line must hold both marks.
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
    // The code 13 is the same for every kind, so the advice has to be chosen by kind, not by the
    // number.
    const std::string advice = OpenFailureAdvice({c.kind, 13, "the system's words"});
    EXPECT_NE(advice.find(c.mark), std::string::npos) << advice;
    EXPECT_NE(advice.find("the system's words"), std::string::npos) << advice;
    // The advice must stay on one line, whichever kind it is for.
    EXPECT_EQ(advice.find('\n'), std::string::npos) << advice;
  }
}

}  // namespace
}  // namespace corvane::testing
