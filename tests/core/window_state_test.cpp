// The main window's placement in the ini file: what is read, in which order, and what is
// corrected on the way.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/ini_file.h"
#include "app/window_state.h"
#include "support/file_contents.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

// A window that records every change, so the order of reads can be checked.
class RecordingWindow final : public PlacedWindow {
 public:
  WindowShowState State() const override { return state; }
  // The log gets the enum's number, the same one the ini file stores under State: 0 normal, 1
  // minimised, 2 maximised.
  void SetState(WindowShowState s) override { Set(state, s, "state", static_cast<int>(s)); }
  int32_t Left() const override { return left; }
  void SetLeft(int32_t v) override { Set(left, v, "left", v); }
  int32_t Top() const override { return top; }
  void SetTop(int32_t v) override { Set(top, v, "top", v); }
  int32_t Width() const override { return width; }
  void SetWidth(int32_t v) override { Set(width, v, "width", v); }
  int32_t Height() const override { return height; }
  void SetHeight(int32_t v) override { Set(height, v, "height", v); }
  bool Sizeable() const override { return sizeable; }
  std::vector<ScreenRect> Screens() const override { return screens; }

  // Empty unless a test fills it. With no screens there is nothing to pull the window back onto,
  // so the tests that leave it empty see only the reading rules and the correction of negative
  // values.
  std::vector<ScreenRect> screens;
  WindowShowState state = WindowShowState::Normal;
  // The placement a window has before anything is read. Missing or unreadable keys fall back to
  // these numbers, so the expected logs below repeat 300 and 200.
  int32_t left = 300, top = 200, width = 816, height = 278;
  bool sizeable = false;
  // Filled by the setters only. Tests prepare a window by assigning its fields directly, which
  // leaves no entry here.
  std::vector<std::string> log;

 private:
  // A template because the state is an enum and the rest are int32_t; `shown` carries the value as
  // a number for the log. The field keeps the last value set, while the log keeps every step, so a
  // correction shows up as two entries.
  template <typename T>
  void Set(T& field, T value, const char* name, int shown) {
    field = value;
    log.push_back(std::string(name) + "=" + std::to_string(shown));
  }
};

class WindowStateTest : public ::testing::Test {
 protected:
  // Replaces w.ini on each call. The stream is a temporary that closes at the end of its
  // statement, so the text is on disk before IniFile opens it. Binary mode keeps the \r\n as
  // written on every platform.
  IniFile Ini(const std::string& mainWindowSection) {
    std::ofstream(dir.path() / "w.ini", std::ios::binary) << "[MainWindow]\r\n"
                                                          << mainWindowSection;
    return IniFile(dir.path() / "w.ini");
  }
  TempDir dir;
};

TEST_F(WindowStateTest, EmptySectionKeepsThePlacement) {
  RecordingWindow window;
  // Makes the width and height part of the read as well; with a fixed border they would stay
  // unchanged in any case.
  window.sizeable = true;
  ReadWindowState(Ini(""), "MainWindow", window);
  EXPECT_EQ(window.state, WindowShowState::Normal);
  EXPECT_EQ(window.left, 300);
  EXPECT_EQ(window.top, 200);
  EXPECT_EQ(window.width, 816);
  EXPECT_EQ(window.height, 278);
}

TEST_F(WindowStateTest, ReadsInOrderAndCorrectsNegativeValues) {
  struct Case {
    const char* name;
    std::string section;
    bool sizeable;
    // Compared as a whole, so an extra, missing or reordered setter call fails the case. A key
    // that is absent still causes a call with the current value ("left=300"), and a negative value
    // is set first and corrected after: "left=-20", then "left=0".
    std::vector<std::string> expectedLog;
  } cases[] = {
      {"normal, fixed border: the size is never read",
       "State=0\r\nLeft=10\r\nTop=20\r\nWidth=300\r\nHeight=100\r\n",
       false,
       {"state=0", "left=10", "top=20"}},
      {"sizeable border reads the size too",
       "State=0\r\nLeft=10\r\nTop=20\r\nWidth=300\r\nHeight=100\r\n",
       true,
       {"state=0", "left=10", "top=20", "width=300", "height=100"}},
      {"maximised stops after the state",
       "State=2\r\nLeft=10\r\nTop=20\r\nWidth=300\r\n",
       true,
       {"state=2"}},
      {"minimised still reads the position",
       "State=1\r\nLeft=30\r\nTop=40\r\n",
       false,
       {"state=1", "left=30", "top=40"}},
      {"negative edges become 0",
       "Left=-20\r\nTop=-1\r\n",
       false,
       {"state=0", "left=-20", "left=0", "top=-1", "top=0"}},
      {"negative sizes become 100",
       "Width=-5\r\nHeight=-7\r\n",
       true,
       {"state=0", "left=300", "top=200", "width=-5", "width=100", "height=-7", "height=100"}},
      {"a number that is no state keeps the state",
       "State=7\r\nLeft=1\r\n",
       false,
       {"left=1", "top=200"}},
      {"text that is no number reads as the current value",
       "Left=abc\r\nTop=0x10\r\n",
       false,
       {"state=0", "left=300", "top=16"}},
  };
  for (const auto& c : cases) {
    RecordingWindow window;
    window.sizeable = c.sizeable;
    ReadWindowState(Ini(c.section), "MainWindow", window);
    EXPECT_EQ(window.log, c.expectedLog) << c.name;
  }
}

TEST_F(WindowStateTest, WritesAllFiveKeysWhateverTheStateAndBorder) {
  RecordingWindow window;
  window.state = WindowShowState::Maximized;
  // Negative on purpose: edges are corrected when read, not when written, so -8 must reach the
  // file unchanged.
  window.left = -8;
  IniFile ini = Ini("");
  WriteWindowState(ini, "MainWindow", window);
  // Read from the disk, not through `ini`: the write has to be in the file without any further
  // call.
  EXPECT_EQ(FileText(dir.path() / "w.ini"),
            "[MainWindow]\r\nState=2\r\nLeft=-8\r\nTop=200\r\nWidth=816\r\nHeight=278\r\n");
}

TEST_F(WindowStateTest, RoundTrip) {
  RecordingWindow written;
  written.state = WindowShowState::Minimized;
  written.left = 11;
  written.top = 22;
  written.width = 333;
  written.height = 144;
  IniFile ini = Ini("");
  // The file holds only [MainWindow], so the write has to add this section itself.
  WriteWindowState(ini, "Other", written);
  RecordingWindow read;
  // Without this the size would not be read and would stay 816x278. All the written values differ
  // from a new window's, so a key that was skipped shows.
  read.sizeable = true;
  ReadWindowState(ini, "Other", read);
  EXPECT_EQ(read.state, WindowShowState::Minimized);
  EXPECT_EQ(read.left, 11);
  EXPECT_EQ(read.top, 22);
  EXPECT_EQ(read.width, 333);
  EXPECT_EQ(read.height, 144);
}

// Two screens side by side: 1920x1080 at the origin, 1280x1024 to its right.
const std::vector<ScreenRect> kTwoScreens = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};

// A window that cannot be reached is centred on the first screen with its size kept: (1920 - 816)
// / 2 = 552 and (1080 - 278) / 2 = 401. Where the window is larger than the screen the result
// would be negative, and 0 is used. Being visible is not enough: at x 3190 only 10 pixels remain
// before the right edge at 3200, and at y -270 only the bottom 8 rows show, without the title bar.
TEST(PlaceOnScreen, KeepsWhatCanBeSeenAndBringsBackWhatCannot) {
  struct Case {
    const char* name;
    ScreenRect window;
    ScreenRect expected;
  } cases[] = {
      {"inside the first screen", {300, 200, 816, 278}, {300, 200, 816, 278}},
      {"inside the second screen", {2000, 500, 816, 278}, {2000, 500, 816, 278}},
      {"across both screens", {1500, 100, 816, 278}, {1500, 100, 816, 278}},
      {"partly off the right edge, title bar still there",
       {3000, 10, 816, 278},
       {3000, 10, 816, 278}},
      {"far right", {2147483647, 0, 816, 278}, {552, 401, 816, 278}},
      {"far down", {10, 2147483647, 816, 278}, {552, 401, 816, 278}},
      {"below the shorter second screen", {2000, 1050, 816, 278}, {552, 401, 816, 278}},
      {"only a sliver left on screen", {3190, 10, 816, 278}, {552, 401, 816, 278}},
      {"title bar above the screens", {100, -270, 816, 278}, {552, 401, 816, 278}},
      {"larger than the screen, off it", {5000, 5000, 4000, 2000}, {0, 0, 4000, 2000}},
  };
  for (const auto& c : cases) {
    const ScreenRect placed = PlaceOnScreen(c.window, kTwoScreens);
    EXPECT_EQ(placed, c.expected) << c.name;
  }
  // Without any screen known nothing can be judged: the placement stays as stored.
  EXPECT_EQ(PlaceOnScreen({2147483647, 5, 816, 278}, {}), (ScreenRect{2147483647, 5, 816, 278}));
}

TEST_F(WindowStateTest, AStoredPlacementOffEveryScreenIsBroughtOntoTheFirstAndSavedSo) {
  RecordingWindow window;
  window.screens = kTwoScreens;
  // Left plus the width of 816 does not fit in 32 bits, so the check must not wrap round to a
  // place that seems visible.
  IniFile ini = Ini("State=0\r\nLeft=2147483647\r\nTop=2147483647\r\n");
  ReadWindowState(ini, "MainWindow", window);
  EXPECT_EQ(window.left, 552);
  EXPECT_EQ(window.top, 401);
  WriteWindowState(ini, "MainWindow", window);
  // The default of 0 differs from 552, so the corrected value must really have been stored.
  EXPECT_EQ(ini.ReadInteger("MainWindow", "Left", 0), 552);

  // A placement on the second screen is kept exactly as stored.
  RecordingWindow onSecond;
  onSecond.screens = kTwoScreens;
  ReadWindowState(Ini("Left=2500\r\nTop=700\r\n"), "MainWindow", onSecond);
  // One entry per edge means nothing was corrected, although the window ends at 2500 + 816 = 3316,
  // past the right edge at 3200.
  EXPECT_EQ(onSecond.log, (std::vector<std::string>{"state=0", "left=2500", "top=700"}));
}

}  // namespace
}  // namespace corvane::testing
