// The --json events: text that is not UTF-8, the closing event a signal writes, progress told
// only when it changed, and usage errors that still end with the closing event.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "base/texts.h"
#include "cli/json_events.h"
#include "cli/json_text.h"
#include "cli/signal_ending.h"
#include "cli_test_fixture.h"

namespace corvane::testing {
namespace {

using nlohmann::json;

std::vector<json> Events(const std::string& out) {
  std::vector<json> events;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) events.push_back(json::parse(line));
  return events;
}

const std::string kFffd = "\xEF\xBF\xBD";

TEST(JsonTextTest, BytesThatAreNotUtf8EachBecomeAReplacementAndBase64KeepsThemAll) {
  const struct {
    const char* name;
    std::string bytes;
    bool utf8;
    std::string text;
    std::string base64;
  } cases[] = {
      {"empty", "", true, "", ""},
      {"ASCII", "/home/a.nast", true, "/home/a.nast", "L2hvbWUvYS5uYXN0"},
      {"Cyrillic", "Копии", true, "Копии", "0JrQvtC/0LjQuA=="},
      {"four-byte", "\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80", "8J+YgA=="},
      {"Latin-1 byte", "caf\xE9", false, "caf" + kFffd, "Y2Fm6Q=="},
      {"cut sequence",
       "\xE2\x82"
       "A",
       false, kFffd + kFffd + "A", "4oJB"},
      {"lone continuation", "\x80", false, kFffd, "gA=="},
      {"overlong slash", "\xC0\xAF", false, kFffd + kFffd, "wK8="},
      {"surrogate", "\xED\xA0\x80", false, kFffd + kFffd + kFffd, "7aCA"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false, kFffd + kFffd + kFffd + kFffd, "9JCAgA=="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cli::IsUtf8(c.bytes), c.utf8);
    EXPECT_EQ(cli::LossyUtf8(c.bytes), c.text);
    EXPECT_EQ(cli::Base64(c.bytes), c.base64);
  }
}

// What a handler writes is the run's closing event, with the duration it puts in by hand.
TEST(SignalEndingTest, TheHandlersLineIsAWholeClosingEventWithTheElapsedTime) {
  std::ostringstream out;
  FakeClock clock;
  const cli::JsonEnding lines = cli::JsonEvents(out, clock).SignalEndings("cycle", 40);
  cli::SignalEnding ending;
  char line[3 * 1024];
  EXPECT_EQ(ending.Format(cli::SignalEnding::kTerminated, 1000, line, sizeof line), 0u);
  ending.Arm(lines, 1000);  // 40 ms after the start

  const struct {
    cli::SignalEnding::Kind kind;
    int status;
    std::string message;
  } cases[] = {
      {cli::SignalEnding::kInterrupted, 3, std::string(text::kCliInterrupted)},
      {cli::SignalEnding::kTerminated, 143, "Ended by SIGTERM: the port is closed."},
      {cli::SignalEnding::kHungUp, 129, "Ended by SIGHUP: the port is closed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    const size_t size = ending.Format(c.kind, 1000 + 12345, line, sizeof line);
    ASSERT_GT(size, 0u);
    const std::string text(line, size);
    ASSERT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\n'), size - 1);
    const json event = json::parse(text);
    EXPECT_EQ(event, (json{{"version", 1},
                           {"event", "finished"},
                           {"command", "cycle"},
                           {"exit_status", c.status},
                           {"message", c.message},
                           {"duration_ms", 12385}}));
    // A buffer too small gets nothing rather than a cut line.
    EXPECT_EQ(ending.Format(c.kind, 1000 + 12345, line, size - 1), 0u);
  }
  // One closing line: whoever claims it first writes it.
  EXPECT_TRUE(ending.Claim());
  EXPECT_FALSE(ending.Claim());
}

TEST_F(CliCommandTest, ProgressEventsAreToldOnlyWhenTheyChanged) {
  const Result r = Run({"--port", "COM3", "--json", "flash", Rom(Image(4 * 16384 + 7))});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<json> events = Events(r.out);
  std::vector<int> percents;
  const json* previous = nullptr;
  for (const json& event : events) {
    if (event.at("event") != "progress") {
      previous = nullptr;
      continue;
    }
    if (previous) {
      EXPECT_NE(*previous, event);
    }
    previous = &event;
    percents.push_back(event.at("percent"));
  }
  // Every row of a page sets the same gauge; each page is told once.
  EXPECT_EQ(percents, (std::vector<int>{0, 25, 50, 75, 100}));
  EXPECT_EQ(events.back().at("event"), "finished");
}

// However the command line is wrong, with --json the run ends with the closing event, the last
// and only line on stdout.
TEST_F(CliCommandTest, UsageErrorsWithJsonEndWithTheClosingEvent) {
  const struct {
    std::vector<std::string> args;
    std::string command;
    std::string message;  // a part of it
  } cases[] = {
      {{"--json", "frobnicate"}, "", "frobnicate"},
      {{"--json"}, "", "a command is needed"},
      {{"flash", "--json"}, "flash", "FILE"},
      {{"--json", "--wait", "soon", "info"}, "info", "--wait needs"},
      {{"--json", "backup", "--all", "--port", "COM3"}, "backup", "--port"},
      {{"--json", "flash", "none.rom"}, "flash", "none.rom"},
      {{"--json", "--trace", dir.path().string(), "--port", "COM3", "info"}, "info", "--trace"},
      {{"--json", "--port", "COM3", "restore", Rom({1, 2, 3})},
       "restore",
       std::string(text::kSettingsFileTooShort)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 2) << r.err;
    const std::vector<json> events = Events(r.out);
    ASSERT_EQ(events.size(), 1u) << r.out;
    EXPECT_EQ(events[0].at("event"), "finished");
    EXPECT_EQ(events[0].at("exit_status"), 2);
    EXPECT_EQ(events[0].at("command"), c.command);
    EXPECT_NE(events[0].at("message").get<std::string>().find(c.message), std::string::npos)
        << events[0];
  }
  EXPECT_TRUE(ports.opened.empty());
  EXPECT_TRUE(device.requests.empty());
}

}  // namespace
}  // namespace corvane::testing
