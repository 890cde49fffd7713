// The command-line host: where messages go, the progress display, Cancel by Ctrl+C and --wait.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "cli/interrupt_state.h"
#include "cli/terminal_host.h"
#include "support/fake_clock.h"

namespace corvane::testing {
namespace {

using cli::TerminalHost;
using cli::TerminalOptions;

// A host on string streams and a fake clock, so that a test compares exact output and decides when
// time passes. The host asks for the interrupt level through a lambda, which lets a test press
// Ctrl+C by setting interrupts between two calls. The lambda holds this, so a fixture must stay
// where it was built and not be copied.
struct HostFixture {
  explicit HostFixture(TerminalOptions options = {})
      : host(out, err, clock, options, [this] { return interrupts; }) {}
  std::ostringstream out, err;
  FakeClock clock;
  int interrupts = 0;
  // Declared last because members are built in order and destroyed in reverse: the streams, the
  // clock and the counter exist before the host is given them and outlast it.
  TerminalHost host;
};

TEST(TerminalHostTest, ErrorsGoToStderrAndInformationToStdout) {
  HostFixture f;
  f.host.ShowError("Не вижу МК.");
  f.host.ShowInfo("Загрузка окончена.");
  // Both streams are compared whole, so a message that also reached the other one would fail. The
  // host adds the newline.
  EXPECT_EQ(f.err.str(), "Не вижу МК.\n");
  EXPECT_EQ(f.out.str(), "Загрузка окончена.\n");
}

TEST(TerminalHostTest, WithoutATerminalProgressIsPlainLinesOfWhatChanged) {
  HostFixture f;
  auto progress = f.host.CreateProgress();
  progress->SetCancelVisible(true);
  progress->SetLabel("Не могу подключиться к МК...");
  progress->SetGaugeVisible(false);
  // An empty label prints nothing, and neither does the gauge value set while the gauge is hidden;
  // showing the gauge then prints the 0% it was given.
  progress->SetLabel("");
  progress->SetLabel("Загрузка прошивки...");
  progress->SetGaugeValue(0);
  progress->SetGaugeVisible(true);
  // The repeated 12 gives one line, and 25 gives the next because it lies in a later tenth.
  for (int value : {12, 12, 12, 25}) progress->SetGaugeValue(value);
  f.host.ShowError("Сбой при записи.");
  EXPECT_EQ(f.err.str(),
            "Не могу подключиться к МК...\n"
            "Загрузка прошивки...\n"
            "Загрузка прошивки... 0%\n"
            "Загрузка прошивки... 12%\n"
            "Загрузка прошивки... 25%\n"
            "Сбой при записи.\n");
}

TEST(TerminalHostTest, OnATerminalTheLineIsRedrawnAndMessagesStartOnTheirOwnLine) {
  HostFixture f({.quiet = false, .stderrIsTerminal = true, .waitMs = std::nullopt});
  auto progress = f.host.CreateProgress();
  progress->SetLabel("Загрузка прошивки...");
  progress->SetGaugeVisible(true);
  progress->SetGaugeValue(50);
  f.host.ShowError("Сбой при записи.");
  progress.reset();
  // Each redraw goes back to the first column and erases to the end of the line. The bar has 30
  // cells, so 50% fills 15. The newline after 50% comes from the error message, which must not be
  // joined to the bar; destroying the progress then adds nothing more.
  EXPECT_EQ(
      f.err.str(),
      "\r\x1b[KЗагрузка прошивки...\r\x1b[KЗагрузка прошивки... [..............................] "
      "0%\r\x1b[KЗагрузка прошивки... [###############...............] 50%\nСбой при записи.\n");
}

TEST(TerminalHostTest, InALogTheGaugeGetsALinePerTenthNotPerPercent) {
  HostFixture f;
  auto progress = f.host.CreateProgress();
  progress->SetLabel("Чтение настроек...");
  progress->SetGaugeVisible(true);
  // 101 values give 11 lines, at 0, 10, 20 and so on up to 100.
  for (int value = 0; value <= 100; ++value) progress->SetGaugeValue(value);
  progress->SetLabel("Запись настроек...");
  progress->SetGaugeValue(0);
  // A line is due when the value enters a new tenth, not just on multiples of ten: 12 follows 0
  // and is printed as 12%.
  progress->SetGaugeValue(12);
  std::string expected = "Чтение настроек...\n";
  for (int tenth = 0; tenth <= 10; ++tenth) {
    expected += "Чтение настроек... " + std::to_string(tenth * 10) + "%\n";
  }
  // The new label does not show the figure the last one ended at: it would go back to 0.
  expected += "Запись настроек...\nЗапись настроек... 0%\nЗапись настроек... 12%\n";
  EXPECT_EQ(f.err.str(), expected);
}

TEST(TerminalHostTest, OnATerminalKnownWorkShowsBytesRateAndTimeLeft) {
  HostFixture f({.quiet = false, .stderrIsTerminal = true, .waitMs = std::nullopt});
  // 4 pages of 16384 bytes make 65536 bytes, shown as 64.0 KB since a KB here is 1024 bytes.
  f.host.SetWork({uint64_t{4} * 16384, uint64_t{4}});
  std::vector<std::pair<std::string, cli::ProgressFigures>> seen;
  f.host.onProgress = [&](const std::string& label, const cli::ProgressFigures& figures) {
    seen.emplace_back(label, figures);
  };
  auto progress = f.host.CreateProgress();
  progress->SetLabel("Загрузка прошивки...");
  progress->SetGaugeValue(0);
  progress->SetGaugeVisible(true);
  EXPECT_NE(f.err.str().find("0.0 of 64.0 KB"), std::string::npos) << f.err.str();
  f.clock.Advance(2000);
  progress->SetGaugeValue(25);  // 16 KB in 2 s: 8 KB/s, 48 KB left
  EXPECT_NE(f.err.str().find("16.0 of 64.0 KB, 8.0 KB/s, 6 s left"), std::string::npos)
      << f.err.str();
  // back() on an empty vector is undefined, so the test must stop here if the callback never ran.
  ASSERT_FALSE(seen.empty());
  // 25% of 65536 bytes is 16384, exactly one of the four pages.
  const cli::ProgressFigures& last = seen.back().second;
  EXPECT_EQ(seen.back().first, "Загрузка прошивки...");
  EXPECT_EQ(last.percent, 25);
  EXPECT_EQ(last.bytesDone, 16384u);
  EXPECT_EQ(last.bytesTotal, 65536u);
  EXPECT_EQ(last.pagesDone, 1u);
  EXPECT_EQ(last.pagesTotal, 4u);
}

// Within one label the figure shown never goes back, however the step sets the gauge; a new
// label starts with the first figure set for it.
TEST(TerminalHostTest, TheFigureOfOneLabelNeverGoesBack) {
  for (const bool terminal : {false, true}) {
    SCOPED_TRACE(terminal ? "terminal" : "log");
    HostFixture f({.quiet = false, .stderrIsTerminal = terminal, .waitMs = std::nullopt});
    std::vector<std::pair<std::string, int>> seen;
    f.host.onProgress = [&](const std::string& label, const cli::ProgressFigures& figures) {
      seen.emplace_back(label, figures.percent);
    };
    auto progress = f.host.CreateProgress();
    progress->SetLabel("Чтение таблицы...");
    progress->SetGaugeValue(0);
    progress->SetGaugeVisible(true);
    // The 2 after 3 is held at 3 but still reported, so the callback gets 3 twice.
    for (int value : {1, 3, 2, 100}) progress->SetGaugeValue(value);
    progress->SetLabel("Запись настроек...");
    for (int value : {0, 50, 40, 100}) progress->SetGaugeValue(value);
    // Nine reports: one when the gauge is shown, then one for each of the eight values set after
    // it. The 0 set while hidden is not reported, nor is the change of label. Unlike the lines in
    // a log, these reports are not thinned to tenths: 1 and 3 both arrive. The second label starts
    // at 0 although the first ended at 100, and its 40 is held at 50.
    const std::vector<std::pair<std::string, int>> expected{
        {"Чтение таблицы...", 0},   {"Чтение таблицы...", 1},   {"Чтение таблицы...", 3},
        {"Чтение таблицы...", 3},   {"Чтение таблицы...", 100}, {"Запись настроек...", 0},
        {"Запись настроек...", 50}, {"Запись настроек...", 50}, {"Запись настроек...", 100},
    };
    EXPECT_EQ(seen, expected);
  }
}

// While the bootloader does not answer, the person is told how long it has been and what to
// do: on a terminal each second in place under the designed label, in a log now and then.
TEST(TerminalHostTest, WaitingForTheBootloaderSaysHowLongAndWhatToDo) {
  const std::string advice =
      ": unplug the device and plug it in again, or restart it; Ctrl+C stops";
  const std::string label = "Не могу подключиться к МК...";
  const auto logLine = [&](int second) {
    return "waiting " + std::to_string(second) + " s" + advice + "\n";
  };
  const auto terminalLine = [&](int second) {
    return "\r\x1b[Kwaiting " + std::to_string(second) + " s" + advice;
  };
  // The first waiting line starts below the label, after a newline; later ones overwrite that line
  // and leave the label standing.
  std::string terminalUntil4 = "\r\x1b[K" + label + "\n";
  for (int second = 1; second <= 4; ++second) terminalUntil4 += terminalLine(second);
  const struct {
    const char* name;
    TerminalOptions options;
    uint64_t waitedMs;
    std::string err;
    // The seconds passed to onWaiting. They follow the log's schedule even under --quiet, where
    // nothing is printed.
    std::vector<uint64_t> events;
  } cases[] = {
      {"a log: at 10 s, 30 s, then each minute",
       {},
       185000,
       label + "\n" + logLine(10) + logLine(30) + logLine(60) + logLine(120) + logLine(180) +
           "Загрузка прошивки...\n",
       {10, 30, 60, 120, 180}},
      {"a log: nothing in the first seconds", {}, 9900, label + "\nЗагрузка прошивки...\n", {}},
      {"a terminal: each second, in place",
       {.quiet = false, .stderrIsTerminal = true, .waitMs = std::nullopt},
       4900,
       terminalUntil4 + "\r\x1b[KЗагрузка прошивки...",
       {}},
      {"--wait: the time given is said too",
       {.quiet = false, .stderrIsTerminal = false, .waitMs = 60000},
       12000,
       label + "\nwaiting 10 s of 60 s (--wait)" + advice + "\nЗагрузка прошивки...\n",
       {10}},
      {"--quiet: nothing, but the events",
       {.quiet = true, .stderrIsTerminal = false, .waitMs = {}},
       31000,
       "",
       {10, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostFixture f(c.options);
    std::vector<uint64_t> events;
    f.host.onWaiting = [&](uint64_t seconds) { events.push_back(seconds); };
    auto progress = f.host.CreateProgress();
    progress->SetCancelVisible(true);
    progress->SetLabel(label);
    progress->SetGaugeVisible(false);
    // The connection loop lets the window repaint between its attempts, four times a second.
    for (uint64_t waited = 0; waited + 250 <= c.waitedMs; waited += 250) {
      f.clock.Advance(250);
      f.host.ProcessMessages();
    }
    // The loop advances in whole quarters of a second; this adds the rest. For 9900 ms it makes 39
    // steps, 9750 ms, and 150 ms remain, which ends just short of the 10 s line. For 185000 ms the
    // rest is 0, and the extra call must not repeat a line.
    f.clock.Advance(c.waitedMs % 250);
    f.host.ProcessMessages();
    // A new label ends the wait. On a terminal it takes the place of the waiting line, in a log it
    // gets a line of its own.
    progress->SetLabel("Загрузка прошивки...");
    EXPECT_EQ(f.err.str(), c.err);
    EXPECT_EQ(events, c.events);
    // The device answered: the time no longer counts.
    f.clock.Advance(60000);
    // Another minute would be enough for a further waiting line if the wait were still counted.
    f.host.ProcessMessages();
    EXPECT_EQ(f.err.str(), c.err);
  }
}

TEST(TerminalHostTest, QuietShowsNoProgressButStillTheMessages) {
  // Quiet is combined with a terminal here to show that it wins over the redrawn line as well.
  HostFixture f({.quiet = true, .stderrIsTerminal = true, .waitMs = std::nullopt});
  auto progress = f.host.CreateProgress();
  progress->SetLabel("Загрузка прошивки...");
  progress->SetGaugeVisible(true);
  progress->SetGaugeValue(50);
  progress.reset();
  EXPECT_EQ(f.err.str(), "");
  f.host.ShowError("x");
  EXPECT_EQ(f.err.str(), "x\n");
}

TEST(TerminalHostTest, CtrlCIsCancel) {
  HostFixture f;
  auto progress = f.host.CreateProgress();
  EXPECT_FALSE(progress->Cancelled());
  f.interrupts = 1;
  EXPECT_TRUE(progress->Cancelled());
  progress->SetCancelVisible(false);  // a press is not taken back by hiding the button
  EXPECT_TRUE(progress->Cancelled());
  // Tells the two causes of a cancel apart: Ctrl+C cancels without marking the --wait time as used
  // up.
  EXPECT_FALSE(f.host.WaitExpired());
}

// While the gauge of work that writes the flash shows, a press that came during it stops the
// step only at the next level; everywhere else the first press cancels.
TEST(TerminalHostTest, WritingTheFlashIsCancelledOnlyByASecondPress) {
  const struct {
    const char* name;
    bool programsFlash;
    // The level already reached when the gauge appears matters: a press made before the writing
    // began cancels at once, although the same level reached during it would not.
    int levelBefore;  // before the gauge shows
    int levelDuring;
    bool cancelled;
  } cases[] = {
      {"the flash: a first press during it", true, 0, cli::kStopAtSafePoint, false},
      {"the flash: a second press", true, 0, cli::kStopEverywhere, true},
      {"the flash: a press before it", true, cli::kStopAtSafePoint, cli::kStopAtSafePoint, true},
      {"a backup: a first press", false, 0, cli::kStopAtSafePoint, true},
      {"the flash: no press", true, 0, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostFixture f;
    std::vector<bool> told;
    f.host.onProgramming = [&told](bool begins) { told.push_back(begins); };
    f.host.SetWork({uint64_t{4} * 16384, uint64_t{4}, c.programsFlash});
    auto progress = f.host.CreateProgress();
    progress->SetLabel("Загрузка прошивки...");
    progress->SetGaugeValue(0);
    f.interrupts = c.levelBefore;
    // Showing the gauge marks the start of the flash work, so levelBefore must be in place before
    // this call and levelDuring set after it.
    progress->SetGaugeVisible(true);
    f.interrupts = c.levelDuring;
    EXPECT_EQ(progress->Cancelled(), c.cancelled);
    // Destroyed before the check so that the end has been told too: flash work gives true and then
    // false, whether cancelled or not, and a backup gives no call at all.
    progress.reset();
    const std::vector<bool> expected =
        c.programsFlash ? std::vector<bool>{true, false} : std::vector<bool>{};
    EXPECT_EQ(told, expected);
  }
}

TEST(TerminalHostTest, WaitPressesCancelOnceTheTimeIsUpWhileCancelIsShown) {
  HostFixture f({.quiet = false, .stderrIsTerminal = false, .waitMs = 5000});
  auto progress = f.host.CreateProgress();
  progress->SetCancelVisible(true);
  // The limit is inclusive: 4999 ms is still in time, and one more millisecond makes exactly 5000
  // and cancels.
  f.clock.Advance(4999);
  EXPECT_FALSE(progress->Cancelled());
  f.clock.Advance(1);
  EXPECT_TRUE(progress->Cancelled());
  EXPECT_TRUE(f.host.WaitExpired());
  progress->SetCancelVisible(false);
  EXPECT_TRUE(progress->Cancelled());  // stays pressed
}

TEST(TerminalHostTest, WaitDoesNotCutAStepThatCanNoLongerBeCancelled) {
  HostFixture f({.quiet = false, .stderrIsTerminal = false, .waitMs = 1000});
  auto progress = f.host.CreateProgress();
  progress->SetCancelVisible(true);
  EXPECT_FALSE(progress->Cancelled());
  progress->SetCancelVisible(false);  // the device answered; the writing has begun
  // 60 s is far past the 1 s limit, yet with Cancel hidden the time does not count. Cutting the
  // step here would stop a write already under way.
  f.clock.Advance(60000);
  EXPECT_FALSE(progress->Cancelled());
  EXPECT_FALSE(f.host.WaitExpired());
}

// The commands hand their files to the steps themselves; a dialog that opened anyway must
// not invent a file or an answer.
TEST(TerminalHostTest, DialogsAnswerWithNothing) {
  HostFixture f;
  EXPECT_FALSE(f.host.ChooseFile(FileKind::Firmware));
  EXPECT_FALSE(f.host.ChooseFile(FileKind::Settings));
  // A question nobody could see counts as a no, so nothing goes ahead on an agreement that was
  // never given.
  EXPECT_FALSE(f.host.AskYesNo("?"));
  EXPECT_FALSE(f.host.ChoosePort({}, 0));
  EXPECT_FALSE(f.host.AskPassword("?"));
}

}  // namespace
}  // namespace corvane::testing
