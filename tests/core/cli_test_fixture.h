#pragma once

// The command-line program run in-process on a fake machine: fake ports, fake clock, a fake
// bootloader on COM3 and a fixed device list.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "boot_test_fixture.h"
#include "cli/cli_app.h"
#include "cli/cli_session.h"
#include "support/borrowed.h"
#include "support/temp_dir.h"

namespace corvane::testing {

struct Result {
  int status;
  std::string out, err;
};

// Runs corvane-cli with `args` in this process on the fake machine; `interrupts` tells what
// Ctrl+C has asked for (interrupt_state.h), `console` watches what the run tells the console,
// and `outBuffer`, when given, takes standard output in place of Result::out.
inline Result RunInProcess(std::vector<std::string> args, FakeClock& clock,
                           RecordingPriority& priority, FakePortSystem& ports, DeviceList& devices,
                           const std::function<int()>& interrupts,
                           const std::function<void()>& onPortsUsed = {},
                           const cli::ConsoleHooks& console = {},
                           std::streambuf* outBuffer = nullptr) {
  std::ostringstream out, err;
  std::ostream given(outBuffer);
  cli::Environment environment{
      outBuffer ? given : out,
      err,
      clock,
      priority,
      [&ports, &onPortsUsed](const PortTable&) {
        if (onPortsUsed) onPortsUsed();
        return std::make_unique<BorrowedPorts>(ports);
      },
      [&devices](const PortTable&) { return std::make_unique<BorrowedDevices>(devices); },
      [&interrupts] { return interrupts(); },
      false,
      false,
      {},
      console,
  };
  args.insert(args.begin(), "corvane-cli");
  const int status = cli::RunCli(args, environment);
  return {status, out.str(), err.str()};
}

class CliCommandTest : public ::testing::Test {
 protected:
  CliCommandTest() : line3(ports.AddPort(3)), device(line3, clock) {
    ports.AddPort(1);
    devices.entries = {{"ttyACM2", "Caldervonite Bootloader (COM3)", "", ""}};
  }

  Result Run(std::vector<std::string> args) {
    return RunInProcess(std::move(args), clock, priority, ports, devices, interrupts, onPortsUsed,
                        console, outBuffer);
  }
  // A file of `bytes` in the test's folder; its path.
  std::string File(const std::string& name, const std::vector<uint8_t>& bytes) {
    const auto path = dir.path() / name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }
  std::string Rom(const std::vector<uint8_t>& bytes) { return File("image.rom", bytes); }
  // An image for the fake device (type 7, version 0x0203).
  static std::vector<uint8_t> Image(size_t size) {
    std::vector<uint8_t> bytes(size, 0x11);
    const uint8_t trailer[] = {7, 0x03, 0x02, 0x00, 0x00, 0x00, 0x9D};
    std::copy(std::begin(trailer), std::end(trailer), bytes.end() - 7);
    return bytes;
  }

  TempDir dir;
  FakeClock clock;
  FakePortSystem ports{clock};
  FakeLine& line3;
  FakeBootloader device;
  ListedDevices devices;
  RecordingPriority priority;
  std::function<int()> interrupts = [] { return 0; };
  // Runs when the command first reaches for the ports, that is after it has checked its input.
  std::function<void()> onPortsUsed;
  cli::ConsoleHooks console;
  std::streambuf* outBuffer = nullptr;  // standard output, when not Result::out
};

}  // namespace corvane::testing
