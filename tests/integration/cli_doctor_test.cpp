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
  EXPECT_NE(result.out.find("ок: [Ports] COM5=" + sim.Path() + ": есть."), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("ПРОБЛЕМА: [Ports] COM7=" + missing +
                            ": такого файла нет; исправьте или удалите эту строку в " +
                            ini.string() + "."),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("Найдено проблем: "), std::string::npos) << result.out;
  // The emulator was not talked to.
  sim.Stop();
  EXPECT_EQ(FileText(trace).find("RX"), std::string::npos) << FileText(trace);
}

TEST(CliDoctorTest, AnIniWithoutPortsMapsNothingAndBadUsageExitsTwo) {
  TempDir dir;
  const auto absent = RunCli({"doctor", "--ini", (dir.path() / "none.ini").string()});
  EXPECT_LE(absent.status, 1) << absent.err;
  EXPECT_NE(absent.out.find("Порты не переназначены"), std::string::npos) << absent.out;

  const auto bad = RunCli({"doctor", "--frobnicate"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.out, "");
}

}  // namespace
}  // namespace corvane::testing
