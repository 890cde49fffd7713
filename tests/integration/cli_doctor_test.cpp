// `corvane-cli doctor` as a process: the ini file's port mappings, the exit status, and that
// it looks at the system without touching a device.
#include <gtest/gtest.h>

#include <string>

#include "cli_test_support.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

TEST(CliDoctorTest, ReportsEachPortMappingAndFailsOnAMissingPath) {
  TempDir dir;
  const fs::path trace = dir.path() / "sim-trace.txt";
  SimProcess sim({"--trace", trace.string()});  // a terminal that exists, mapped to COM5
  const fs::path ini = dir.path() / "corvane.ini";
  const std::string missing = (dir.path() / "unplugged").string();
  std::ofstream(ini) << "[Ports]\r\nCOM5=" << sim.Path() << "\r\nCOM7=" << missing << "\r\n";

  const auto result = RunCli({"doctor", "--ini", ini.string()});
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  // The emulator's terminal is a device file, but no device 04d8:000a is attached on it.
  EXPECT_NE(result.out.find("note: [Ports] COM5=" + sim.Path() +
                            ": a device file, but not the port of a device 04d8:000a"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("problem: [Ports] COM7=" + missing +
                            ": there is no such file; correct or remove this line in " +
                            ini.string() + "."),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("Problems found: "), std::string::npos) << result.out;
  // The emulator was not talked to.
  sim.Stop();
  EXPECT_EQ(FileText(trace).find("RX"), std::string::npos) << FileText(trace);
}

TEST(CliDoctorTest, AMissingIniMapsNothingAndBadUsageExitsTwo) {
  TempDir dir;
  const auto absent = RunCli({"doctor", "--ini", (dir.path() / "none.ini").string()});
  EXPECT_LE(absent.status, 1) << absent.err;
  EXPECT_NE(absent.out.find("note: The ini file " + (dir.path() / "none.ini").string() +
                            " does not exist, so no port is remapped"),
            std::string::npos)
      << absent.out;

  const auto bad = RunCli({"doctor", "--frobnicate"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
}

}  // namespace
}  // namespace corvane::testing
