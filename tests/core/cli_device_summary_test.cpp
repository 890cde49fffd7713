// How the runs of --all add up, and how each device's lines reach the shared stderr.
#include <gtest/gtest.h>

#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/device_lines.h"
#include "cli/device_summary.h"

namespace corvane::cli {
namespace {

// Checks how the results of several devices are joined: into one exit status, into one table, and
// into one shared stream of prefixed lines. The status and table tests start from runs built by
// the helper below, which numbers the ports from COM1 in the order of the statuses and leaves the
// other fields at their defaults, for a test to fill in as needed. The line tests write through
// DeviceLines objects that share one stream and one mutex, then read that stream back.
std::vector<DeviceRun> RunsEnding(std::initializer_list<int> statuses) {
  std::vector<DeviceRun> runs;
  for (const int status : statuses) {
    DeviceRun run;
    run.port = "COM" + std::to_string(runs.size() + 1);
    run.status = status;
    runs.push_back(run);
  }
  return runs;
}

// The order is 1, then 3, then 2, then 0, so it is not the largest number that wins: {2, 1, 3}
// gives 1. A status outside these, such as 7, counts as a failure and gives 1.
TEST(CliDeviceSummaryTest, AFailureOutweighsACancelWhichOutweighsAPortNeverOpened) {
  struct Case {
    std::initializer_list<int> statuses;
    int combined;
  };
  const Case cases[] = {
      {{0}, 0},       {{0, 0, 0, 0}, 0}, {{0, 2}, 2},    {{0, 3}, 3}, {{2, 3}, 3},
      {{0, 1, 0}, 1}, {{3, 1}, 1},       {{2, 1, 3}, 1}, {{0, 7}, 1},
  };
  for (const Case& c : cases) {
    const std::vector<DeviceRun> runs = RunsEnding(c.statuses);
    EXPECT_EQ(CombinedStatus(runs), c.combined)
        << ::testing::PrintToString(std::vector<int>(c.statuses));
  }
}

// The characters before `part` in `line`, as a terminal counts them.
size_t ColumnOf(const std::string& line, std::string_view part) {
  const size_t at = line.find(part);
  EXPECT_NE(at, std::string::npos) << line << " has no " << part;
  size_t columns = 0;
  // The second condition matters when the part is missing: the position is then npos, and the
  // count must stop at the end of the line.
  for (size_t i = 0; i < at && i < line.size(); ++i) {
    // In UTF-8 every byte of a character after its first has the form 10xxxxxx. Skipping those
    // counts "Ит", four bytes, as two columns.
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++columns;
  }
  return columns;
}

// Columns line up by characters, not bytes: the Cyrillic texts take two bytes each.
TEST(CliDeviceSummaryTest, TheTableLinesUpItsColumnsByCharacter) {
  // The third run gets a longer port and location below, so the widest cells are in the last row
  // and the earlier rows must be padded to them.
  std::vector<DeviceRun> runs = RunsEnding({0, 1, 12});
  runs[0].device = DeviceIdentity{1, 0x0100};
  runs[0].durationMs = 21430;
  runs[0].backupFile = "/b/2025_11_17_10_30.nast";
  runs[0].location = "1-1.1";
  runs[2].port = "COM12";
  runs[2].location = "1-1.12";
  std::vector<std::string> rows;
  std::istringstream lines(SummaryTable(runs));
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[1],
            "COM1   1-1.1   тип 1, версия 0x0100  готово  21.4 с  /b/2025_11_17_10_30.nast");
  // A run with only a port and a status shows a dash for each unknown text, while its duration is
  // still printed as 0.0.
  EXPECT_EQ(rows[2], "COM2   —       —                     ошибка  0.0 с   —");
  EXPECT_EQ(ColumnOf(rows[0], "Место"), ColumnOf(rows[3], "1-1.12"));
  EXPECT_EQ(ColumnOf(rows[0], "Итог"), ColumnOf(rows[1], "готово"));
  EXPECT_EQ(ColumnOf(rows[0], "Итог"), ColumnOf(rows[3], "ошибка"));
  EXPECT_EQ(ColumnOf(rows[0], "Копия"), ColumnOf(rows[1], "/b/"));
}

TEST(CliDeviceLinesTest, LinesOfSeveralDevicesArriveWholeAndPrefixed) {
  std::ostringstream shared;
  std::mutex lock;
  constexpr int kLines = 300;
  DeviceLines first(shared, lock, "[COM1] "), second(shared, lock, "[COM2] ");
  const auto write = [](DeviceLines& lines, char mark) {
    std::ostream out(&lines);
    for (int i = 0; i < kLines; ++i) {
      // A line in pieces, as the progress display writes one.
      out << mark << mark << ' ' << i << std::flush << " end" << '\n';
    }
  };
  {
    // The threads are joined at the end of this block, so the shared stream is complete and no
    // longer written to when it is read below.
    std::jthread one([&] { write(first, 'a'); });
    std::jthread two([&] { write(second, 'b'); });
  }
  int counted[2] = {0, 0};
  std::istringstream lines(shared.str());
  for (std::string line; std::getline(lines, line);) {
    const bool isFirst = line.starts_with("[COM1] aa ");
    EXPECT_TRUE(isFirst || line.starts_with("[COM2] bb ")) << line;
    EXPECT_TRUE(line.ends_with(" end")) << line;
    ++counted[isFirst ? 0 : 1];
  }
  EXPECT_EQ(counted[0], kLines);
  EXPECT_EQ(counted[1], kLines);
  // The log keeps the device's own lines without the prefix.
  EXPECT_TRUE(first.Log().starts_with("aa 0 end\naa 1 end\n"));
}

TEST(CliDeviceLinesTest, AnOpenLineWaitsForItsEndAndIsShownOnClose) {
  std::ostringstream shared;
  std::mutex lock;
  DeviceLines lines(shared, lock, "[COM4] ");
  std::ostream out(&lines);
  // Each \r discards the text before it on the open line, so neither percentage is ever shown, and
  // a flush does not push out an unfinished line.
  out << "50%\r60%\r" << std::flush;
  EXPECT_EQ(shared.str(), "");
  out << "70%\nВопрос? " << std::flush;
  EXPECT_EQ(shared.str(), "[COM4] 70%\n");
  // The question has no line break, so closing writes it with its prefix and adds the break.
  lines.Close();
  EXPECT_EQ(shared.str(), "[COM4] 70%\n[COM4] Вопрос? \n");
  EXPECT_EQ(lines.Log(), "70%\nВопрос? \n");
}

}  // namespace
}  // namespace corvane::cli
