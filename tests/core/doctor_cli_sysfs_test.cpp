// `corvane-cli doctor` in this process on a fake device tree (CORVANE_SYSFS_ROOT,
// CORVANE_DEV_ROOT): it reads the [Ports] of the ini file the command line itself uses, and
// writes one event a finding with --json.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "cli/cli_session.h"
#include "platform/device_list.h"
#include "platform/serial_port.h"
#include "support/fake_clock.h"
#include "support/fake_priority.h"
#include "support/scoped_environment.h"
#include "support/sysfs_tree.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

// The constructor lays out a tree with one attached device and an ini file with one good and one
// dead mapping; Run() then calls the command line on them and returns status and both streams. Its
// body may use the members declared further down, since they are all constructed before it starts.
class DoctorCliTest : public ::testing::Test {
 protected:
  DoctorCliTest() {
    const fs::path usb = tree.UsbDevice("1-1", "04d8", "000a", "Caldervonite Bootloader");
    tree.Tty("ttyACM0", usb / "1-1:1.0", "166:0");
    // An empty plain file is enough to stand for the port: COM1 leads to it and is expected to be
    // reported as ok.
    SysfsTree::Write(dev.path() / "ttyACM0", "");
    // The ini file beside the program, as main() names it.
    ini = dir.path() / "corvane-cli.ini";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // a test reads it. COM1 names a file that exists, COM7 one that is never created, which gives
    // at least one problem and so exit status 1.
    std::ofstream(ini) << "[Ports]\r\nCOM1=" << Port() << "\r\nCOM7=" << Missing() << "\r\n";
  }

  std::string Port() const { return (dev.path() / "ttyACM0").string(); }
  std::string Missing() const { return (dir.path() / "unplugged").string(); }

  struct Result {
    int status;
    std::string out, err;
  };
  // Both variables are set before RunCli() starts and stay in scope until it has returned.
  Result Run(std::vector<std::string> args) {
    const ScopedEnvironment sysfs("CORVANE_SYSFS_ROOT", tree.root().string());
    const ScopedEnvironment devices("CORVANE_DEV_ROOT", dev.path().string());
    std::ostringstream out, err;
    // The values are matched to the fields by position, so their order must follow
    // cli::Environment. Both factories return null: `doctor` has to come to its result without a
    // port system or a device list.
    cli::Environment environment{
        out,
        err,
        clock,
        priority,
        [](const PortTable&) -> std::unique_ptr<PortSystem> { return nullptr; },
        [](const PortTable&) -> std::unique_ptr<DeviceList> { return nullptr; },
        [] { return 0; },
        false,
        false,
        ini,
    };
    // `args` is this function's own copy, so the program name can go in front: {"doctor"} becomes
    // {"corvane-cli", "doctor"}.
    args.insert(args.begin(), "corvane-cli");
    const int status = cli::RunCli(args, environment);
    return {status, out.str(), err.str()};
  }

  SysfsTree tree;
  TempDir dev;
  TempDir dir;
  fs::path ini;
  FakeClock clock;
  RecordingPriority priority;
};

TEST_F(DoctorCliTest, ChecksTheMappingsOfTheProgramsOwnIniFile) {
  const Result r = Run({"doctor"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  for (const std::string& line : {
           "ok: The device \"Caldervonite Bootloader\" is attached: port " + Port() + " (COM1).",
           "ok: The port mappings are read from " + ini.string() + ".",
           "ok: [Ports] COM1=" + Port() +
               ": the port of the attached device \"Caldervonite Bootloader\".",
           "problem: [Ports] COM7=" + Missing() +
               ": there is no such file; correct or remove this line in " + ini.string() + ".",
       }) {
    // The added line break makes the text match up to the end of its line, so words appended to a
    // finding would fail here.
    EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << line << "\n" << r.out;
  }
  // The number is left open here; the JSON test compares it with the findings it has counted.
  EXPECT_NE(r.out.find("Problems found: "), std::string::npos) << r.out;
}

TEST_F(DoctorCliTest, JsonGivesEachFindingAsAnEvent) {
  const Result r = Run({"--json", "doctor"});
  EXPECT_EQ(r.status, 1) << r.err;
  std::istringstream lines(r.out);
  std::vector<nlohmann::json> findings;
  nlohmann::json last;
  // Each line has to be a complete JSON value, as parse() throws on anything else. After the loop
  // `last` holds the final event, whatever its kind.
  for (std::string line; std::getline(lines, line);) {
    last = nlohmann::json::parse(line);
    if (last["event"] == "finding") findings.push_back(last);
  }
  ASSERT_FALSE(findings.empty()) << r.out;
  int problems = 0;
  bool mappingFound = false;
  for (const nlohmann::json& f : findings) {
    const std::string kind = f["kind"];
    EXPECT_TRUE(kind == "problem" || kind == "note" || kind == "ok") << f.dump();
    if (kind == "problem") ++problems;
    const std::string text = f["text"];
    // The person's line, kind and all, goes to standard error.
    EXPECT_NE(r.err.find(text), std::string::npos) << text;
    // True only if the COM7 finding is there and is a problem: a missing finding leaves it false,
    // and one of another kind sets it to false.
    if (text.starts_with("[Ports] COM7=" + Missing())) mappingFound = kind == "problem";
  }
  EXPECT_TRUE(mappingFound) << r.out;
  EXPECT_EQ(last["event"], "finished");
  EXPECT_EQ(last["command"], "doctor");
  EXPECT_EQ(last["exit_status"], 1);
  // The total must agree with the events: two findings of kind "problem" require "Problems found:
  // 2."
  EXPECT_EQ(last["message"], "Problems found: " + std::to_string(problems) + ".");
}

}  // namespace
}  // namespace corvane::testing
