// The main window: its controls as the window table lists them, its start and close with the
// ini file across runs, and steps that neither overlap nor let the window close under them.
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <fstream>
#include <iterator>

#include "app/ini_file.h"
#include "base/errors.h"
#include "base/texts.h"
#include "gui_test_support.h"
#include "link/access_lock.h"
#include "link/tsl_rs.h"
#include "logo_widget.h"
#include "qt_text.h"
#include "support/fake_clock.h"
#include "support/fake_port.h"
#include "support/file_contents.h"

using namespace corvane;
using namespace corvane::guitest;
using corvane::gui::Q;
using corvane::gui::TMainForm;
using corvane::testing::FileText;

namespace {

// Binary mode keeps "\r\n" as written on every platform. The temporary stream is closed at the end
// of the statement, so the file is complete before a window reads it.
void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

// Each test gets a new folder that holds the program's ini file, while the two fake ports serve
// all tests. A second window made within one test finds the ini file of the first, which is how a
// restart is played through.
class MainFormTest : public QObject {
  Q_OBJECT

 public:
  MainFormTest() {
    ports.AddPort(3);
    ports.AddPort(7);
  }

 private:
  std::unique_ptr<TMainForm> MakeForm(StepProcedures steps = {}) {
    return std::make_unique<TMainForm>(TestOptions(dir->path(), ports, std::move(steps)));
  }
  std::filesystem::path IniPath() const { return dir->path() / "corvane.ini"; }

  // Declared before the ports, which take it in their initializer.
  testing::FakeClock clock;
  testing::FakePortSystem ports{clock};
  std::unique_ptr<TempDir> dir;
  // Read when the test object is made, before any window has changed the process's current folder.
  std::filesystem::path startFolder = std::filesystem::current_path();

 private slots:
  void init() {
    dir = std::make_unique<TempDir>();
    // Cleared so that a test can see the window's start grant access by itself.
    AccessGranted = false;
  }
  void cleanup() {
    std::error_code ec;
    // A running window makes the temporary folder the current one, so the process leaves it before
    // it is deleted. The error code overload keeps a failure from throwing out of the cleanup.
    std::filesystem::current_path(startFolder, ec);
    dir.reset();
  }

  // Positions are relative to the parent: bGetParams at (8, 80) inside GroupBox1 at (8, 72) sits
  // at (16, 152) in the window. A control moved into another group needs both a new parent and new
  // coordinates here.
  void controlsMatchTheWindowTable_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<QString>("parent");
    auto row = [](const char* name, QRect geometry, std::string_view text, bool bold,
                  const char* parent) {
      QTest::newRow(name) << QString(name) << geometry << Q(text) << bold << QString(parent);
    };
    row("cbAuto", {8, 8, 265, 17}, text::kAutoSearch, true, "MainForm");
    row("bRS232", {8, 32, 393, 25}, text::kChoosePortManually, true, "MainForm");
    row("GroupBox1", {8, 72, 393, 121}, text::kStep1, true, "MainForm");
    row("Label2", {40, 16, 313, 57}, text::kStep1Hint, false, "GroupBox1");
    row("bGetParams", {8, 80, 377, 25}, text::kReadSettings, true, "GroupBox1");
    row("GroupBox2", {408, 8, 393, 89}, text::kStep2, true, "MainForm");
    row("Label3", {40, 16, 313, 25}, text::kStep2Hint, false, "GroupBox2");
    row("bLoadProg", {8, 48, 377, 25}, text::kLoadFirmware, true, "GroupBox2");
    row("GroupBox4", {408, 112, 393, 81}, text::kStep3, true, "MainForm");
    row("Label1", {40, 16, 313, 25}, text::kStep3Hint, false, "GroupBox4");
    row("bSetParams", {8, 40, 377, 25}, text::kWriteSettings, true, "GroupBox4");
    row("Image1", {560, 200, 240, 40}, "", false, "MainForm");
  }

  void controlsMatchTheWindowTable() {
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(bool, bold);
    QFETCH(QString, parent);
    auto form = MakeForm();
    auto* widget = form->findChild<QWidget*>(name);
    QVERIFY(widget);
    QCOMPARE(widget->geometry(), geometry);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(widget->font().pointSize(), 8);
    // Labels are expected plain inside bold groups. Child widgets inherit the font of their
    // parent, so the labels must have had bold turned off.
    QCOMPARE(widget->font().bold(), bold);
    // Text is compared by widget type; a row for a widget of another kind has only its geometry,
    // parent and font checked.
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) QCOMPARE(button->text(), text);
    if (auto* group = qobject_cast<QGroupBox*>(widget)) QCOMPARE(group->title(), text);
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      QCOMPARE(label->text(), text);
      QVERIFY(label->wordWrap());
      // The mask drops the vertical part, which is not laid down by the table.
      QCOMPARE(label->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    }
  }

  void windowIsFixedWithTheTitleSetWhenShown() {
    auto form = MakeForm();
    QCOMPARE(form->size(), QSize(810, 249));
    // Equal minimum and maximum sizes are what keeps the window from being resized.
    QCOMPARE(form->minimumSize(), QSize(810, 249));
    QCOMPARE(form->maximumSize(), QSize(810, 249));
    const Qt::WindowFlags flags = form->windowFlags();
    QVERIFY(flags & Qt::WindowSystemMenuHint);
    QVERIFY(flags & Qt::WindowMinimizeButtonHint);
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QCOMPARE(form->font().pointSize(), 8);
    // The title is expected to be empty until the window is shown, so the order of these checks
    // around show() matters.
    QVERIFY(form->windowTitle().isEmpty());
    form->show();
    QCOMPARE(form->windowTitle(), Q(text::kMainTitle));
    QVERIFY(form->windowTitle().contains("Corvane  ("));
    QVERIFY(form->findChild<corvane::gui::LogoWidget*>("Image1"));
  }

  void tabOrderRunsFromThePortButtonThroughTheSteps() {
    // Automatic search must be off: with it on, the port button is disabled and could not take the
    // focus or a Tab stop.
    WriteFile(IniPath(), "[Common]\r\nAuto=0\r\n");
    auto form = MakeForm();
    form->show();
    // focusWidget() is null while no window of the program is active, and the key clicks below are
    // sent to it.
    QVERIFY(QTest::qWaitForWindowActive(form.get()));
    form->bRS232->setFocus();
    // Five Tab presses make a full circle and end on the button they started from.
    const QStringList expected = {"cbAuto", "bGetParams", "bLoadProg", "bSetParams", "bRS232"};
    for (const QString& next : expected) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QCOMPARE(QApplication::focusWidget()->objectName(), next);
    }
  }

  void firstStartWithoutIniFile() {
    auto form = MakeForm();
    // Taken before show(), to prove that showing without a stored position leaves the window where
    // it was built.
    const QPoint centred = form->geometry().topLeft();
    form->show();
    // A missing ini file is created at the start, with just a space and a line end in it.
    QCOMPARE(FileText(IniPath()), std::string(" \r\n"));
    QVERIFY(form->cbAuto->isChecked());
    QVERIFY(!form->bRS232->isEnabled());
    QCOMPARE(form->geometry().topLeft(), centred);
    QVERIFY(AccessGranted);
    QCOMPARE(form->OpenDialog1->directory().absolutePath(), gui::QStringFromPath(dir->path()));
  }

  void autoSearchSwitchEnablesThePortButtonAtOnce() {
    auto form = MakeForm();
    form->show();
    // Aims at the check mark's square, 5 pixels from the left edge and about half way down the 17
    // pixels of height. The middle of the 265 pixel wide control may lie beyond its text, where a
    // click need not count.
    QTest::mouseClick(form->cbAuto, Qt::LeftButton, {}, QPoint(5, 8));
    QVERIFY(!form->cbAuto->isChecked());
    QVERIFY(form->bRS232->isEnabled());
    QTest::mouseClick(form->cbAuto, Qt::LeftButton, {}, QPoint(5, 8));
    QVERIFY(!form->bRS232->isEnabled());
  }

  void settingsSurviveTwoRuns() {
    {
      // The inner block ends the first run: the window is closed and destroyed before the second
      // one is made on the same folder.
      auto form = MakeForm();
      form->show();
      QTest::mouseClick(form->cbAuto, Qt::LeftButton, {}, QPoint(5, 8));
      form->move(123, 45);
      ModalScript script;
      script.Then([](QWidget* dialog) {
        auto* combo = dialog->findChild<QComboBox*>("PCB");
        // Looks the port up by its name, so the test does not depend on its place in the list.
        combo->setCurrentIndex(combo->findData("COM7"));
        ButtonWithText(dialog, "OK")->click();
      });
      QTest::mouseClick(form->bRS232, Qt::LeftButton);
      QVERIFY(script.Done());
      QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join("; ")));
      QCOMPARE(form->Logic().Link()->PortNumber, 7);
      // Choosing a port while none is open stores its number without opening it.
      QVERIFY(!form->Logic().Link()->Opened);
      QVERIFY(form->close());
    }
    const std::string ini = FileText(IniPath());
    // These searches take in the neighbouring lines too, so the order of the keys and the line
    // ends are checked along with the values.
    QVERIFY(ini.find("[Common]\r\nAuto=0\r\n") != std::string::npos);
    QVERIFY(ini.find("[RS232]\r\nPort=7\r\n") != std::string::npos);
    QVERIFY(ini.find("[MainWindow]\r\nState=0\r\nLeft=123\r\nTop=45\r\n") != std::string::npos);

    auto form = MakeForm();
    form->show();
    QVERIFY(!form->cbAuto->isChecked());
    QVERIFY(form->bRS232->isEnabled());
    QCOMPARE(form->pos(), QPoint(123, 45));
    QCOMPARE(form->Logic().Link()->PortNumber, 7);
  }

  // The state is 0 for normal, 1 for minimised and 2 for maximised. A position of (-1, -1) means
  // that the row makes no claim about it.
  void storedPlacement_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<int>("state");
    QTest::addColumn<QPoint>("position");
    QTest::newRow("maximised ignores the position") << "State=2\r\nLeft=50\r\nTop=60\r\n"
                                                    << 2 << QPoint(-1, -1);
    QTest::newRow("minimised keeps the position") << "State=1\r\nLeft=30\r\nTop=40\r\n"
                                                  << 1 << QPoint(30, 40);
    QTest::newRow("negative left becomes 0") << "State=0\r\nLeft=-20\r\nTop=10\r\n"
                                             << 0 << QPoint(0, 10);
  }

  void storedPlacement() {
    QFETCH(QString, section);
    QFETCH(int, state);
    QFETCH(QPoint, position);
    WriteFile(IniPath(), "[MainWindow]\r\n" + section.toStdString());
    auto form = MakeForm();
    form->show();
    QCOMPARE(static_cast<int>(form->State()), state);
    QCOMPARE(form->isMaximized(), state == 2);
    QCOMPARE(form->isMinimized(), state == 1);
    if (position != QPoint(-1, -1)) QCOMPARE(form->pos(), position);
  }

  // The test screen is 1280 x 1024; the window's outer frame is a little over 810 x 249.
  void placementOnScreenOrBroughtBack_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QPoint>("kept");
    // This is the largest signed 32-bit number, so adding a width or height to it in that type
    // would overflow.
    QTest::newRow("far beyond any screen") << "Left=2147483647\r\nTop=2147483647\r\n"
                                           << QPoint(-1, -1);
    QTest::newRow("on a screen to the right that has gone") << "Left=1500\r\nTop=100\r\n"
                                                            << QPoint(-1, -1);
    // On a screen 1024 high, a top of 1010 leaves 14 rows visible, too few for the title bar to
    // count as reachable.
    QTest::newRow("title bar below the screen") << "Left=100\r\nTop=1010\r\n" << QPoint(-1, -1);
    // A left of 1200 leaves 80 of 1280 columns visible and a top of 900 leaves 124 rows, so the
    // title bar can still be grabbed and the position is kept.
    QTest::newRow("partly off the right edge, title bar reachable") << "Left=1200\r\nTop=900\r\n"
                                                                    << QPoint(1200, 900);
  }

  void placementOnScreenOrBroughtBack() {
    QFETCH(QString, section);
    QFETCH(QPoint, kept);
    WriteFile(IniPath(), "[MainWindow]\r\nState=0\r\n" + section.toStdString());
    auto form = MakeForm();
    form->show();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint shown = form->pos();
    // A row with (-1, -1) expects the window to be moved until its whole frame lies on the screen,
    // wherever that is.
    if (kept != QPoint(-1, -1)) {
      QCOMPARE(shown, kept);
    } else {
      QVERIFY2(screen.contains(form->frameGeometry()),
               qPrintable(QString("shown at %1,%2").arg(shown.x()).arg(shown.y())));
    }
    QVERIFY(form->close());

    // Saved where it was shown, so the next start finds it there too.
    IniFile ini(IniPath());
    QCOMPARE(ini.ReadInteger("MainWindow", "Left", -1), shown.x());
    QCOMPARE(ini.ReadInteger("MainWindow", "Top", -1), shown.y());
  }

  void fixedBorderIgnoresStoredSizesButWritesThem() {
    WriteFile(IniPath(), "[MainWindow]\r\nWidth=300\r\nHeight=100\r\n");
    auto form = MakeForm();
    form->show();
    QCOMPARE(form->size(), QSize(810, 249));
    QVERIFY(form->close());
    const std::string ini = FileText(IniPath());
    // The stored width includes the window's frame, so it is compared with frameGeometry() and not
    // with the 810 pixels of the client area.
    const auto width = std::to_string(form->frameGeometry().width());
    QVERIFY2(ini.find("Width=" + width + "\r\n") != std::string::npos, ini.c_str());
  }

  // The backup step tries to start other steps and to close the window from inside itself, as a
  // user could while the step lets messages run. The firmware step then throws, to show that the
  // window recovers.
  void stepsDoNotOverlapAndTheWindowWaitsForThem() {
    int backups = 0;
    int updates = 0;
    // The steps are built before the window they act on, so they reach it through this pointer,
    // which is set as soon as the window exists.
    TMainForm* self = nullptr;
    // Both flags start with the failing value, so a step that does not run cannot pass the checks.
    bool closedDuringStep = true;
    bool buttonsDuringStep = true;
    StepProcedures steps;
    steps.backup = [&](StepContext& context, SettingsState&) {
      ++backups;
      auto progress = context.host.CreateProgress();
      buttonsDuringStep = self->bGetParams->isEnabled() || self->bLoadProg->isEnabled() ||
                          self->bSetParams->isEnabled() || self->bRS232->isEnabled();
      // Clicks and a close while the step lets messages run.
      QTest::mouseClick(self->bGetParams, Qt::LeftButton);
      QTest::mouseClick(self->bLoadProg, Qt::LeftButton);
      self->close();
      context.host.ProcessMessages();
      // Read after messages were processed, so a close that was merely delayed would be noticed as
      // well.
      closedDuringStep = !self->isVisible();
      StepResult done;
      done.outcome = StepOutcome::Completed;
      return done;
    };
    steps.firmwareUpdate = [&](StepContext&, SettingsState&) -> StepResult {
      ++updates;
      throw Error("Не могу открыть файл x.rom.");
    };
    auto form = MakeForm(steps);
    self = form.get();
    // Written after the window is made but before show(), which is when the settings are read.
    // With Auto=0 the port button is enabled between steps, so finding it disabled during one
    // means something.
    WriteFile(IniPath(), "[Common]\r\nAuto=0\r\n");
    form->show();

    // The click runs the whole step before it returns, so the results can be checked at once.
    QTest::mouseClick(form->bGetParams, Qt::LeftButton);
    QCOMPARE(backups, 1);
    QCOMPARE(updates, 0);
    QVERIFY(!closedDuringStep);
    QVERIFY(!buttonsDuringStep);
    QVERIFY(form->isVisible());
    QVERIFY(form->bGetParams->isEnabled());
    QVERIFY(form->bRS232->isEnabled());

    // An error that leaves a step: its text in an error box with OK, then the buttons again.
    ModalScript script;
    script.ThenMessage("Error", "Не могу открыть файл x.rom.", "OK");
    QTest::mouseClick(form->bLoadProg, Qt::LeftButton);
    QCOMPARE(updates, 1);
    QVERIFY(script.Done());
    QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join("; ")));
    QVERIFY(form->bLoadProg->isEnabled());
    QVERIFY(form->bRS232->isEnabled());

    // Once no step runs, the window closes.
    QVERIFY(form->close());
  }

  // Qt's dialog may wander to another folder, yet the process must stay in the program's folder,
  // on which relative paths depend.
  void fileDialogsKeepTheCurrentDirectory() {
    auto form = MakeForm();
    form->show();
    QCOMPARE(form->OpenDialog1->nameFilters(), QStringList{"Файлы прошивок (*.rom)"});
    QCOMPARE(form->OpenDialog2->nameFilters(), QStringList{"Файлы настроек (*.nast)"});
    QCOMPARE(form->OpenDialog1->fileMode(), QFileDialog::ExistingFile);
    QVERIFY(form->OpenDialog1->isSizeGripEnabled());

    TempDir elsewhere;
    WriteFile(elsewhere.path() / "new.rom", "x");
    ModalScript script;
    script.Then([&](QWidget* dialog) {
      auto* fileDialog = qobject_cast<QFileDialog*>(dialog);
      QVERIFY(fileDialog);
      QCOMPARE(fileDialog->directory().absolutePath(), gui::QStringFromPath(dir->path()));
      // Leaves the program's folder inside the dialog, so that the check of the current path below
      // has something to detect.
      fileDialog->setDirectory(gui::QStringFromPath(elsewhere.path()));
      ChooseInFileDialog(fileDialog, elsewhere.path() / "new.rom");
    });
    const auto chosen = form->Host().ChooseFile(FileKind::Firmware);
    QVERIFY(script.Done());
    QVERIFY(chosen);
    // Both sides are resolved first, since a temporary folder can be reached through symbolic
    // links and the same file may have two spellings.
    QCOMPARE(std::filesystem::canonical(*chosen),
             std::filesystem::canonical(elsewhere.path() / "new.rom"));
    QCOMPARE(std::filesystem::current_path(), dir->path());

    // A rejected dialog must give no path at all, not an empty one.
    script.Then([](QWidget* dialog) { qobject_cast<QDialog*>(dialog)->reject(); });
    QVERIFY(!form->Host().ChooseFile(FileKind::Settings));
  }
};

QTEST_MAIN(MainFormTest)
#include "main_form_test.moc"
