// The main window's logic without widgets: start-up and close with the ini file, the
// automatic search switch, the manual port button and steps that never overlap.
#include <gtest/gtest.h>

#include <clocale>
#include <fstream>
#include <iterator>

#include "app/main_window_logic.h"
#include "app/window_state.h"
#include "base/texts.h"
#include "link/access_lock.h"
#include "link/link_error.h"
#include "link/tsl_rs.h"
#include "support/borrowed.h"
#include "support/fake_clock.h"
#include "support/fake_port.h"
#include "support/fake_priority.h"
#include "support/file_contents.h"
#include "support/no_devices.h"
#include "support/numbered_entries.h"
#include "support/scripted_host.h"
#include "support/temp_dir.h"

namespace corvane::testing {
namespace {

// These tests run the main window's logic against a view that only records what it is told, with
// fake ports, devices, clock and host around it. FakeView also plays the placed window, so the
// position the logic restores or saves is found in the same object. A test writes the ini file,
// the devices and the step procedures first, then builds the logic and calls FormShow, which reads
// the settings and creates the link. Clicks and FormClose follow, and the results are read from
// the view, the host, the ports and the ini file in a temporary folder.
class FakeView final : public MainWindowView, public PlacedWindow {
 public:
  void SetTitle(const std::string& t) override {
    title = t;
    log.push_back("title");
  }
  void SetAutoSearchChecked(bool checked) override { autoChecked = checked; }
  void SetManualPortEnabled(bool enabled) override { manualPortEnabled = enabled; }
  void SetStepsEnabled(bool enabled) override { stepsEnabled = enabled; }
  void SetFirmwareDialogFolder(const std::filesystem::path& folder) override {
    firmwareFolder = folder;
  }
  PlacedWindow& Placement() override { return *this; }
  void ShowApplicationError(const std::string& text) override {
    errors.push_back(text);
    log.push_back("error");
  }

  WindowShowState State() const override { return state; }
  void SetState(WindowShowState s) override { state = s; }
  int32_t Left() const override { return left; }
  void SetLeft(int32_t v) override { left = v; }
  int32_t Top() const override { return top; }
  void SetTop(int32_t v) override { top = v; }
  // The size is reported so that it can be saved, but never taken back: with Sizeable() false, a
  // call of SetWidth or SetHeight fails the test.
  int32_t Width() const override { return 816; }
  void SetWidth(int32_t) override { ADD_FAILURE() << "a fixed border's size is never set"; }
  int32_t Height() const override { return 278; }
  void SetHeight(int32_t) override { ADD_FAILURE() << "a fixed border's size is never set"; }
  bool Sizeable() const override { return false; }

  std::string title;
  // These three flags start opposite to, or independent of, what a first start must show: the
  // switch off and the manual port button enabled. A start that sets neither is therefore noticed.
  bool autoChecked = false;
  bool manualPortEnabled = true;
  bool stepsEnabled = true;
  std::filesystem::path firmwareFolder;
  std::vector<std::string> errors;
  std::vector<std::string> log;
  WindowShowState state = WindowShowState::Normal;
  int32_t left = 300, top = 200;
};

// The devices a test has plugged in.
class FixedDevices final : public DeviceList {
 public:
  // Keeps a reference, not a copy, so the vector must outlive this object. In return, a test that
  // changes its devices between two clicks has the change seen by a list made earlier.
  explicit FixedDevices(const std::vector<DeviceEntry>& entries) : entries_(entries) {}
  std::vector<DeviceEntry> Entries() override { return testing::NumberedAsWindows(entries_); }

 private:
  const std::vector<DeviceEntry>& entries_;
};

// Each test gets its own folder, ports and view. AccessGranted and the current folder belong to
// the whole process, so the fixture has to put those two back itself.
class MainWindowLogicTest : public ::testing::Test {
 protected:
  MainWindowLogicTest() {
    // Start-up grants access, and a value left over from an earlier test would make the checks of
    // it pass by themselves.
    AccessGranted = false;
    ports.AddPort(3);
    ports.AddPort(7);
  }
  ~MainWindowLogicTest() override {
    AccessGranted = false;
    std::error_code ec;
    // Start-up moves the process into the temporary folder. This body runs before the members are
    // destroyed, so the process has left that folder by the time `dir` goes. The error code keeps
    // a failure from throwing out of the destructor.
    std::filesystem::current_path(savedFolder, ec);
  }

  std::filesystem::path Executable() const { return dir.path() / "corvane"; }
  std::filesystem::path IniPath() const { return dir.path() / "corvane.ini"; }
  // Binary mode keeps each \r\n as written; text mode on Windows would turn it into \r\r\n. The
  // temporary stream is closed at the end of the statement, so the file is complete when the logic
  // reads it.
  void WriteIni(const std::string& text) { std::ofstream(IniPath(), std::ios::binary) << text; }
  std::string ReadIni() const { return FileText(IniPath()); }

  // A logic on the fake machine; the fake port system is handed over once.
  std::unique_ptr<MainWindowLogic> MakeLogic(std::filesystem::path executable = {}) {
    MainWindowServices services{executable.empty() ? Executable() : executable,
                                host,
                                clock,
                                priority,
                                [this](const PortTable& table) -> std::unique_ptr<PortSystem> {
                                  // Copies the table at the moment the port system is asked for,
                                  // which shows what was known before any port was scanned.
                                  tableSeen = table;
                                  // The logic wants to own its port system, while the tests go on
                                  // reading `ports` after the start. It therefore gets a wrapper,
                                  // and the fixture keeps the real object.
                                  return std::make_unique<BorrowedPorts>(ports);
                                },
                                [this](const PortTable&) -> std::unique_ptr<DeviceList> {
                                  return std::make_unique<FixedDevices>(devices);
                                },
                                [] {
                                  // A fixed moment, so that a step can check that the clock it is
                                  // handed is this one.
                                  return LocalMoment{2025, 11, 17, 9, 5};
                                },
                                steps};
    return std::make_unique<MainWindowLogic>(view, std::move(services));
  }

  // Taken while the fixture is being built, before FormShow can change the folder.
  std::filesystem::path savedFolder = std::filesystem::current_path();
  TempDir dir;
  FakeClock clock;
  FakePortSystem ports{clock};
  ScriptedHost host;
  RecordingPriority priority;
  FakeView view;
  StepProcedures steps;
  PortTable tableSeen;
  std::vector<DeviceEntry> devices;  // none plugged in unless a test says
};

TEST_F(MainWindowLogicTest, FirstStartWithoutIniFile) {
  auto logic = MakeLogic();
  logic->FormShow();

  EXPECT_EQ(view.title, text::kMainTitle);
  EXPECT_EQ(view.log.front(), "title");
  EXPECT_TRUE(view.errors.empty());
  // A missing ini file is created at once, holding nothing but a space and a line end.
  EXPECT_EQ(ReadIni(), " \r\n");
  EXPECT_TRUE(logic->AutoSearch);
  EXPECT_TRUE(view.autoChecked);
  EXPECT_FALSE(view.manualPortEnabled);
  // Without stored keys the window stays where the view had it.
  EXPECT_EQ(view.left, 300);
  EXPECT_EQ(view.top, 200);
  EXPECT_EQ(view.firmwareFolder, dir.path());
  EXPECT_EQ(std::filesystem::current_path(), dir.path());
  EXPECT_TRUE(AccessGranted);

  TSL_RS* link = logic->Link();
  ASSERT_NE(link, nullptr);
  EXPECT_EQ(link->PortType, TSL_RS::kRS232);
  EXPECT_EQ(link->BaudRate, 115200);
  EXPECT_EQ(link->PortNumber, 3);  // the first port of the scan
  EXPECT_FALSE(link->Opened);      // LoadSettings opened it; start-up closes it again
  EXPECT_EQ(link->MenuHost, nullptr);
}

TEST_F(MainWindowLogicTest, StartReadsTheIniFileAndCloseWritesIt) {
  WriteIni(
      "[Common]\r\nAuto=0\r\n[RS232]\r\nPort=7\r\n[MainWindow]\r\nState=0\r\nLeft=-20\r\n"
      "Top=45\r\nWidth=1\r\nHeight=2\r\n");
  auto logic = MakeLogic();
  logic->FormShow();
  EXPECT_FALSE(logic->AutoSearch);
  EXPECT_FALSE(view.autoChecked);
  EXPECT_TRUE(view.manualPortEnabled);
  // The stored -20 lies off the screen's edge and becomes 0, while 45 is taken as it is.
  EXPECT_EQ(view.left, 0);
  EXPECT_EQ(view.top, 45);
  EXPECT_EQ(logic->Link()->PortNumber, 7);
  // One entry means that the stored port was opened directly, without port 3 being opened first.
  EXPECT_EQ(ports.opened, std::vector<int>{7});
  EXPECT_FALSE(logic->Link()->Opened);

  logic->cbAutoClick(true);
  view.left = 12;
  logic->FormClose();
  EXPECT_TRUE(view.errors.empty());
  // Close writes the current values, not those read: the switch is on again, Left is 12, and the
  // view's real size replaces the 1 and 2 that were ignored at start.
  EXPECT_EQ(ReadIni(),
            "[Common]\r\nAuto=1\r\n[RS232]\r\nPort=7\r\n[MainWindow]\r\nState=0\r\nLeft=12\r\n"
            "Top=45\r\nWidth=816\r\nHeight=278\r\n");
  // The port is not touched at close.
  EXPECT_EQ(ports.opened, std::vector<int>{7});
}

TEST_F(MainWindowLogicTest, ShowingAgainKeepsTheOneLinkObject) {
  auto logic = MakeLogic();
  logic->FormShow();
  TSL_RS* link = logic->Link();
  // An emptied title serves as a probe: if showing the window again repeated the start-up, it
  // would be filled again.
  view.title.clear();
  logic->FormShow();
  EXPECT_EQ(logic->Link(), link);
  EXPECT_TRUE(view.title.empty());
}

TEST_F(MainWindowLogicTest, PortsSectionIsInTheTableBeforeTheLinkObjectScans) {
  WriteIni(
      "[Ports]\r\nCOM5=/dev/pts/9\r\ncom12 = /tmp/sim pty\r\nCOM257=/dev/x\r\nLPT1=/dev/y\r\n"
      "COM6=\r\n");
  auto logic = MakeLogic();
  logic->FormShow();
  EXPECT_EQ(tableSeen.Path(5), "/dev/pts/9");
  EXPECT_EQ(tableSeen.Path(12), "/tmp/sim pty");
  // Of five lines two count. The name may be in lower case with spaces around the equals sign, and
  // a path may contain a space; COM257, LPT1 and the empty path are dropped.
  EXPECT_EQ(tableSeen.Overrides().size(), 2u);
  EXPECT_EQ(logic->Ports().Path(5), "/dev/pts/9");
}

TEST_F(MainWindowLogicTest, IniFileThatCannotBeCreatedIsReportedAndStartGoesOn) {
  // The program's folder is gone: neither the folder nor the ini file can be used.
  auto logic = MakeLogic(dir.path() / "missing" / "corvane");
  logic->FormShow();
  // One message for the folder that cannot be entered and one for the ini file, in that order. The
  // defaults then apply as on a first start.
  ASSERT_EQ(view.errors.size(), 2u);
  EXPECT_NE(view.errors[0].find("Не могу перейти в папку"), std::string::npos);
  EXPECT_NE(view.errors[1].find((dir.path() / "missing" / "corvane.ini").string()),
            std::string::npos);
  ASSERT_NE(logic->Link(), nullptr);
  EXPECT_TRUE(view.autoChecked);
  EXPECT_FALSE(view.manualPortEnabled);
  EXPECT_EQ(logic->Link()->BaudRate, 115200);
  EXPECT_TRUE(AccessGranted);

  // Closing reports again and still ends.
  logic->FormClose();
  EXPECT_EQ(view.errors.size(), 4u);
}

TEST_F(MainWindowLogicTest, IniFileThatCannotBeWrittenAtCloseIsReported) {
  auto logic = MakeLogic();
  logic->FormShow();
  // The file made at start has to go first, since a folder cannot be created under a name already
  // in use.
  std::filesystem::remove(IniPath());
  std::filesystem::create_directory(IniPath());  // a folder where the file should be
  logic->FormClose();
  EXPECT_EQ(view.errors.size(), 1u);
}

TEST_F(MainWindowLogicTest, AutoSwitchEnablesTheManualPortButtonAtOnce) {
  auto logic = MakeLogic();
  logic->FormShow();
  logic->cbAutoClick(false);
  EXPECT_FALSE(logic->AutoSearch);
  EXPECT_TRUE(view.manualPortEnabled);
  logic->cbAutoClick(true);
  EXPECT_TRUE(logic->AutoSearch);
  EXPECT_FALSE(view.manualPortEnabled);
}

TEST_F(MainWindowLogicTest, ManualPortButtonChoosesAndClosesThePort) {
  auto logic = MakeLogic();
  logic->FormShow();
  host.portAnswer = "COM7";
  logic->bRS232Click();
  EXPECT_TRUE(host.passwordPrompts.empty());  // access was granted at start
  ASSERT_EQ(host.portEntries.size(), 2u);
  EXPECT_EQ(host.portEntries[0].text, "COM3");
  // This is an index into the offered list, not a port number: entry 0 is COM3, the port the link
  // names after the scan.
  EXPECT_EQ(host.portPreselected, 0);
  EXPECT_EQ(logic->Link()->PortNumber, 7);
  // Choosing a port only sets the number for later; it does not stay open.
  EXPECT_FALSE(logic->Link()->Opened);
}

TEST_F(MainWindowLogicTest, StepsNeverOverlapAndButtonsComeBackOnEveryWayOut) {
  int backups = 0, updates = 0;
  // The steps are set before the logic exists, so they capture this pointer by reference and find
  // it filled by the time a click runs them.
  MainWindowLogic* self = nullptr;
  steps.backup = [&](StepContext& context, SettingsState& settings) {
    ++backups;
    EXPECT_FALSE(view.stepsEnabled);
    EXPECT_FALSE(view.manualPortEnabled);
    EXPECT_FALSE(self->CanClose());
    EXPECT_EQ(&context.link, self->Link());
    EXPECT_EQ(&settings, &self->Settings);
    EXPECT_FALSE(context.autoSearch);
    EXPECT_EQ(context.backupFolder, dir.path());
    EXPECT_EQ(context.now().minute, 5);
    // Clicks that arrive while the step waits start nothing.
    self->bGetParamsClick();
    self->bLoadProgClick();
    self->bSetParamsClick();
    self->cbAutoClick(false);
    // The switch may be moved during a step, but it must not enable the button until the step has
    // ended.
    EXPECT_FALSE(view.manualPortEnabled);
    host.portAnswer = "COM7";
    self->bRS232Click();
    // The list would be filled if the port dialog had been opened.
    EXPECT_TRUE(host.portEntries.empty());
    StepResult done;
    done.outcome = StepOutcome::Completed;
    return done;
  };
  steps.firmwareUpdate = [&](StepContext&, SettingsState&) -> StepResult {
    ++updates;
    // The two failing steps throw different types, a link error here and a plain runtime_error
    // below, and both must end up as text in the view.
    throw LinkError(std::string(text::kNoLink));
  };
  steps.restore = [&](StepContext&, SettingsState&) -> StepResult {
    throw std::runtime_error("boom");
  };
  auto logic = MakeLogic();
  self = logic.get();
  logic->FormShow();
  logic->cbAutoClick(false);

  logic->bGetParamsClick();
  EXPECT_EQ(backups, 1);
  EXPECT_EQ(updates, 0);
  EXPECT_TRUE(view.stepsEnabled);
  // The search was switched off before the click, so the manual port button comes back together
  // with the steps.
  EXPECT_TRUE(view.manualPortEnabled);
  EXPECT_TRUE(logic->CanClose());

  // An error that leaves a step reaches the general error display; the buttons come back,
  // the manual port button as the switch says.
  logic->cbAutoClick(true);
  logic->bLoadProgClick();
  EXPECT_EQ(updates, 1);
  logic->bSetParamsClick();
  EXPECT_EQ(view.errors, (std::vector<std::string>{std::string(text::kNoLink), "boom"}));
  EXPECT_TRUE(view.stepsEnabled);
  EXPECT_FALSE(view.manualPortEnabled);
  EXPECT_TRUE(logic->CanClose());
}

// The automatic search takes none of several devices: it names their ports and the person
// chooses one. One device, or the search switched off, runs the step as before.
TEST_F(MainWindowLogicTest, SeveralDevicesFoundAreNamedAndNoneIsTaken) {
  int backups = 0;
  steps.backup = [&](StepContext&, SettingsState&) {
    ++backups;
    return StepResult{};
  };
  // Three rows carry the bootloader's name, but the last two share one port and are named once.
  // COM5 has another name and is left out, so the message lists COM3 and COM7.
  devices = {{"ttyACM2", "Caldervonite Bootloader (COM3)", "1-1.3", ""},
             {"ttyACM4", "Other Thing (COM5)", "1-1.5", ""},
             {"ttyACM6", "Caldervonite Bootloader (COM7)", "1-1.7", "CV7"},
             {"ttyACM7", "Caldervonite Bootloader (COM7)", "1-1.7", "CV7"}};
  auto logic = MakeLogic();
  logic->FormShow();
  logic->cbAutoClick(true);
  logic->bGetParamsClick();
  EXPECT_EQ(backups, 0);
  EXPECT_EQ(
      host.errors,
      (std::vector<std::string>{"Найдено несколько МК (COM3, COM7). Выберите порт вручную."}));
  EXPECT_TRUE(view.stepsEnabled);
  EXPECT_TRUE(logic->CanClose());

  // With the search off, the same devices no longer stop the step.
  logic->cbAutoClick(false);
  logic->bGetParamsClick();
  EXPECT_EQ(backups, 1);

  devices.resize(2);  // COM3, and a device that is not ours
  logic->cbAutoClick(true);
  logic->bGetParamsClick();
  EXPECT_EQ(backups, 2);
  // Still the one message from the first click: a single matching device raises none.
  EXPECT_EQ(host.errors.size(), 1u);
}

TEST_F(MainWindowLogicTest, StartupDefaultsUseTheDecimalPointAndTheProgramFolder) {
  // A program starts in the "C" locale, so another one is set first; otherwise the check below
  // would hold even if nothing had been done.
  std::setlocale(LC_NUMERIC, "C.UTF-8");
  ApplyStartupDefaults(Executable());
  EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
  EXPECT_EQ(std::filesystem::current_path(), dir.path());
  // Called directly, a missing program folder comes out as an exception, not as a message in the
  // view.
  EXPECT_THROW(ApplyStartupDefaults(dir.path() / "none" / "corvane"), FileError);
}

}  // namespace
}  // namespace corvane::testing
