// Ctrl+C and output that goes away: what each press does, and what a firmware update on the
// fake device does with them.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/texts.h"
#include "cli/console_output.h"
#include "cli/exit_status.h"
#include "cli/interrupt_state.h"
#include "cli_test_fixture.h"

namespace corvane::testing {
namespace {

using cli::InterruptState;
using Press = InterruptState::Press;

// A run of the state machine: 'p' a press, 'l' output lost, '[' and ']' a firmware update
// begins and ends writing the flash; after each press, what it did, and at the end the level.
struct Sequence {
  const char* name;
  std::string steps;
  std::vector<Press> presses;
  int level;
};

TEST(InterruptStateTest, EachPressDoesWhatItsPlaceAllows) {
  const Sequence cases[] = {
      {"nothing", "", {}, cli::kNoInterrupt},
      {"one press cancels", "p", {Press::Cancel}, cli::kStopEverywhere},
      {"the second quits", "pp", {Press::Cancel, Press::Quit}, cli::kStopEverywhere},
      {"while flash is written the first only warns", "[p", {Press::Warn}, cli::kStopAtSafePoint},
      {"the second stops after the page",
       "[pp",
       {Press::Warn, Press::StopAfterPage},
       cli::kStopEverywhere},
      {"the third quits", "[ppp", {Press::Warn, Press::StopAfterPage, Press::Quit}, 2},
      {"a press before the writing is a cancel", "p[p", {Press::Cancel, Press::Quit}, 2},
      {"once the writing is over, the next press quits",
       "[p]p",
       {Press::Warn, Press::Quit},
       cli::kStopAtSafePoint},
      {"two devices write; one of them ends", "[[p]p", {Press::Warn, Press::StopAfterPage}, 2},
      {"lost output cancels", "l", {}, cli::kStopEverywhere},
      {"lost output during the writing waits for its end", "[l", {}, cli::kStopAtSafePoint},
      {"lost output counts once", "[lll]", {}, cli::kStopAtSafePoint},
      {"lost output then a press while writing", "[lp", {Press::StopAfterPage}, 2},
      {"lost output then a press", "lp", {Press::Quit}, cli::kStopEverywhere},
  };
  for (const Sequence& c : cases) {
    SCOPED_TRACE(c.name);
    InterruptState state;
    std::vector<Press> presses;
    for (const char step : c.steps) {
      if (step == 'p') presses.push_back(state.Pressed());
      if (step == 'l') state.LoseOutput();
      if (step == '[') state.EnterProgramming();
      if (step == ']') state.LeaveProgramming();
    }
    EXPECT_EQ(presses, c.presses);
    EXPECT_EQ(state.Level(), c.level);
    EXPECT_EQ(state.OutputLost(), c.steps.find('l') != std::string::npos);
  }
}

class FlashInterruptTest : public CliCommandTest {
 protected:
  FlashInterruptTest() {
    interrupts = [this] {
      hook();
      return state->Level();
    };
    console.programming = [this](bool begins) {
      begins ? state->EnterProgramming() : state->LeaveProgramming();
      told.push_back(begins);
    };
    console.outputLost = [this] { return state->OutputLost(); };
  }
  // A fresh run: no press yet, nothing heard.
  void Reset() {
    state.emplace();
    device.requests.clear();
    presses.clear();
    told.clear();
    hook = [] {};
  }
  // Presses Ctrl+C once the device has been asked to program `rows` rows, once for each.
  void PressAfterRows(std::vector<size_t> rows) {
    hook = [this, rows, next = size_t{0}]() mutable {
      if (next < rows.size() && device.Requests(cmdProgramRow).size() >= rows[next]) {
        presses.push_back(state->Pressed());
        ++next;
      }
    };
  }
  size_t Rows() const { return device.Requests(cmdProgramRow).size(); }

  std::optional<InterruptState> state;
  std::function<void()> hook;
  std::vector<Press> presses;
  std::vector<bool> told;  // what console.programming was told, in order
};

// A 4-page image: 8 rows a page, the update looks at Cancel before each page.
TEST_F(FlashInterruptTest, CtrlCWhileTheFlashIsWrittenWarnsFirstAndStopsAtAPageBoundaryNext) {
  const struct {
    const char* name;
    std::vector<size_t> pressesAfterRows;
    std::vector<Press> presses;
    int status;
    size_t rows;  // programmed in the end
  } cases[] = {
      {"one press: the update runs to its end", {3}, {Press::Warn}, 0, 32},
      {"two presses: it stops after the page being written",
       {3, 10},
       {Press::Warn, Press::StopAfterPage},
       3,
       16},
      {"a press before the writing began: nothing is erased", {0}, {Press::Cancel}, 3, 0},
  };
  // With --all the device runs on a thread of its own, and its log goes to the current folder.
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const std::string rom = Rom(Image(4 * 16384 + 7));
  for (const auto& c : cases) {
    for (const bool all : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (all ? ", --all" : ""));
      Reset();
      PressAfterRows(c.pressesAfterRows);
      const Result r =
          Run(all ? std::vector<std::string>{"--quiet", "flash", "--all", rom}
                  : std::vector<std::string>{"--port", "COM3", "--quiet", "flash", rom});
      EXPECT_EQ(r.status, c.status) << r.err;
      EXPECT_EQ(presses, c.presses);
      EXPECT_EQ(Rows(), c.rows);
      EXPECT_EQ(device.Requests(cmdErasePage).size(), c.rows / 8);
      EXPECT_EQ(device.Requests(cmdReset).size(), c.status == 0 ? 1u : 0u);
      // The console hears of the writing from its first page to the step's end, once.
      EXPECT_EQ(told, (std::vector<bool>{true, false}));
    }
  }
  std::filesystem::current_path(before);
}

// Standard output that fails from its third write on: the step goes on as after one press.
TEST_F(FlashInterruptTest, OutputThatGoesAwayLetsTheUpdateEndWhereItSafelyCanWithStatus4) {
  const struct {
    const char* name;
    int failingWrite;  // the first write to stdout that fails
    size_t rows;
  } cases[] = {
      {"lost while the flash is written: the update runs to its end", 5, 32},
      {"lost before the writing: nothing is erased", 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    std::string written;
    int writes = 0, lost = 0;
    cli::ConsoleOutput stdout_(
        [&](std::string_view bytes) {
          if (++writes >= c.failingWrite) return false;
          written += bytes;
          return true;
        },
        [&] {
          ++lost;
          state->LoseOutput();
        });
    outBuffer = &stdout_;
    const Result r = Run({"--port", "COM3", "--json", "flash", Rom(Image(4 * 16384 + 7))});
    outBuffer = nullptr;
    EXPECT_EQ(r.status, cli::kExitOutputLost) << r.err;
    EXPECT_EQ(Rows(), c.rows);
    EXPECT_EQ(lost, 1);
    // Nothing more was tried on the lost stream: not even the closing event.
    EXPECT_EQ(writes, c.failingWrite);
    EXPECT_EQ(written.find("\"finished\""), std::string::npos) << written;
  }
}

}  // namespace
}  // namespace corvane::testing
