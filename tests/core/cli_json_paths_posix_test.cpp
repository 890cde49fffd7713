// Paths in the --json events as Linux has them: any bytes, UTF-8 or not.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "cli/device_summary.h"
#include "cli/json_events.h"
#include "cli/json_text.h"
#include "platform/files.h"
#include "support/fake_clock.h"

namespace corvane::testing {
namespace {

using nlohmann::json;

// The bytes UTF-8 uses for U+FFFD, the replacement character: a readable path field shows it where
// a byte could not be decoded.
const std::string kFffd = "\xEF\xBF\xBD";

TEST(JsonEventsTest, EveryPathFieldCarriesItsExactBytesWhenTheyAreNotUtf8) {
  std::ostringstream out;
  FakeClock clock;
  cli::JsonEvents events(out, clock);
  // In UTF-8 the byte 0xE9 opens a three-byte sequence, so followed by "/" it is invalid and takes
  // one replacement, while the base64 field keeps the byte itself.
  const std::string folder = "/tmp/caf\xE9";
  events.FileWritten(PathFromUtf8(folder + "/2025_01_01_10_00.nast"));
  events.FileWritten(PathFromUtf8("/tmp/Копии/2025_01_01_10_00.nast"));
  cli::DeviceRun run;
  run.port = "COM1";
  run.path = "/dev/tty\xFF";
  run.backupFile = PathFromUtf8(folder + "/b.nast");
  run.logFile = PathFromUtf8(folder + "/corvane-COM1.log");
  run.status = 0;
  events.ForPort("COM1").DeviceSummary(run);
  // The second summary reuses the run: the backup path becomes empty and the device path ASCII,
  // but the log path keeps its 0xE9, so that field alone still needs base64.
  run.backupFile.clear();
  run.path = "/dev/ttyACM0";
  events.ForPort("COM1").DeviceSummary(run);

  std::vector<json> e;
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) e.push_back(json::parse(line));
  // Stops here if a line is missing, since the checks below index e[0] to e[3].
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].at("path"), "/tmp/caf" + kFffd + "/2025_01_01_10_00.nast");
  EXPECT_EQ(e[0].at("path_base64"), cli::Base64(folder + "/2025_01_01_10_00.nast"));
  EXPECT_EQ(e[1].at("path"), "/tmp/Копии/2025_01_01_10_00.nast");
  EXPECT_FALSE(e[1].contains("path_base64"));  // only when needed
  for (const char* field : {"path", "backup_file", "log_file"}) {
    SCOPED_TRACE(field);
    ASSERT_TRUE(e[2].contains(std::string(field) + "_base64")) << e[2];
    EXPECT_NE(e[2].at(field).get<std::string>().find(kFffd), std::string::npos);
  }
  EXPECT_EQ(e[2].at("backup_file_base64"), cli::Base64(folder + "/b.nast"));
  // An empty path is written as null with its key still present; at() would throw if the key were
  // left out.
  EXPECT_EQ(e[3].at("backup_file"), nullptr);
  EXPECT_FALSE(e[3].contains("backup_file_base64"));
  EXPECT_FALSE(e[3].contains("path_base64"));
  EXPECT_TRUE(e[3].contains("log_file_base64"));
}

}  // namespace
}  // namespace corvane::testing
