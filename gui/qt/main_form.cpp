/*
 * Builds the fixed-size main window, turns its Qt signals and events into calls on the logic
 * object, and carries out what that object asks of the window through the view and placement
 * interfaces. The constructor creates the controls first, then the host, then the logic, because
 * the host hands out the file dialogs and the logic is given both window and host. Clicks, showing
 * and closing pass through Handle, which turns an exception into an error box. Positions and sizes
 * given to the logic include the window's frame, while resize() works without it, so the size
 * setters convert.
 */
#include "main_form.h"

#include <algorithm>

#include <QCheckBox>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "base/texts.h"
#include "logo_widget.h"
#include "message_boxes.h"
#include "platform/clock.h"
#include "platform/device_list.h"
#include "platform/priority.h"
#include "platform/serial_port.h"
#include "program_font.h"
#include "qt_text.h"

namespace corvane::gui {
namespace {

// `geometry` is relative to `parent`: a hint inside a group box is placed from the group's corner,
// not from the window's.
QLabel* HintLabel(std::string_view text, QWidget* parent, const char* name, QRect geometry) {
  auto* label = new QLabel(Q(text), parent);
  label->setObjectName(name);
  label->setGeometry(geometry);
  // Set explicitly because a child inherits its parent's font: inside a bold group box the hint
  // would otherwise come out bold.
  label->setFont(ProgramFont(false));
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setWordWrap(true);
  return label;
}

QPushButton* BoldButton(std::string_view text, QWidget* parent, const char* name, QRect geometry) {
  auto* button = new QPushButton(Q(text), parent);
  button->setObjectName(name);
  button->setGeometry(geometry);
  button->setFont(ProgramFont(true));
  button->setAutoDefault(false);
  return button;
}

QGroupBox* BoldGroup(std::string_view title, QWidget* parent, const char* name, QRect geometry) {
  auto* group = new QGroupBox(Q(title), parent);
  group->setObjectName(name);
  group->setGeometry(geometry);
  group->setFont(ProgramFont(true));
  return group;
}

// The dialog is only prepared here. QtHost::ChooseFile runs it later, and the same object serves
// again for the next choice of that kind.
QFileDialog* OpenFileDialog(QWidget* parent, const char* name, std::string_view filter) {
  auto* dialog = new QFileDialog(parent);
  dialog->setObjectName(name);
  dialog->setNameFilter(NameFilterFrom(filter));
  // Only an existing file in an existing folder can be chosen; the dialog can be resized.
  dialog->setFileMode(QFileDialog::ExistingFile);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setSizeGripEnabled(true);
  dialog->setWindowModality(Qt::ApplicationModal);
  return dialog;
}

}  // namespace

// Moves the sources out of a local object, so nothing may read `sources` after these lines; just
// the path comes from the caller.
MainFormOptions SystemMainFormOptions(const std::filesystem::path& executable) {
  MainWindowSources sources = SystemMainWindowSources();
  MainFormOptions options;
  options.executable = executable;
  options.createPorts = std::move(sources.createPorts);
  options.createDevices = std::move(sources.createDevices);
  options.now = std::move(sources.now);
  options.steps = std::move(sources.steps);
  return options;
}

// The flags leave out the maximise button, in keeping with the fixed size set below.
TMainForm::TMainForm(MainFormOptions options)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint) {
  setObjectName("MainForm");
  setFont(ProgramFont());
  setFixedSize(810, 249);
  BuildControls();

  host_ = std::make_unique<QtHost>(this, [this](FileKind kind) { return FileDialogFor(kind); });
  logic_ = std::make_unique<MainWindowLogic>(
      *this, MainWindowServices{options.executable, *host_, SystemClock(), SystemPriority(),
                                std::move(options.createPorts), std::move(options.createDevices),
                                std::move(options.now), std::move(options.steps)});

  // The size without the frame is used for centring. On a free area of 1920 x 1040 at (0, 0) the
  // centre is (959, 519), so the window goes to (959 - 405, 519 - 124) = (554, 395). Without a
  // primary screen the placing is left to the window system.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
  }
}

// Qt deletes the child controls in the base class destructor, which runs after this body and after
// the members, so the logic is gone before the controls it works on.
TMainForm::~TMainForm() {
  // The logic (with the link object) goes before the host it reports to.
  logic_.reset();
}

// Coordinates are fixed pixels for the 810 x 249 window: the left group box starts at x = 8 and
// the right ones at 408, each 393 wide, so the right column ends at 801.
void TMainForm::BuildControls() {
  cbAuto = new QCheckBox(Q(text::kAutoSearch), this);
  cbAuto->setObjectName("cbAuto");
  cbAuto->setGeometry(8, 8, 265, 17);
  cbAuto->setFont(ProgramFont(true));

  bRS232 = BoldButton(text::kChoosePortManually, this, "bRS232", {8, 32, 393, 25});

  GroupBox1 = BoldGroup(text::kStep1, this, "GroupBox1", {8, 72, 393, 121});
  Label2 = HintLabel(text::kStep1Hint, GroupBox1, "Label2", {40, 16, 313, 57});
  bGetParams = BoldButton(text::kReadSettings, GroupBox1, "bGetParams", {8, 80, 377, 25});

  GroupBox2 = BoldGroup(text::kStep2, this, "GroupBox2", {408, 8, 393, 89});
  Label3 = HintLabel(text::kStep2Hint, GroupBox2, "Label3", {40, 16, 313, 25});
  bLoadProg = BoldButton(text::kLoadFirmware, GroupBox2, "bLoadProg", {8, 48, 377, 25});

  GroupBox4 = BoldGroup(text::kStep3, this, "GroupBox4", {408, 112, 393, 81});
  Label1 = HintLabel(text::kStep3Hint, GroupBox4, "Label1", {40, 16, 313, 25});
  bSetParams = BoldButton(text::kWriteSettings, GroupBox4, "bSetParams", {8, 40, 377, 25});

  Image1 = new LogoWidget(this);
  Image1->setObjectName("Image1");
  Image1->setGeometry(560, 200, 240, 40);

  OpenDialog1 = OpenFileDialog(this, "OpenDialog1", text::kFirmwareFilter);
  OpenDialog2 = OpenFileDialog(this, "OpenDialog2", text::kSettingsFilter);

  // The manual port button comes first although the checkbox was created before it. The calls must
  // stay in chain order, since each puts its second widget right after its first.
  QWidget::setTabOrder(bRS232, cbAuto);
  QWidget::setTabOrder(cbAuto, bGetParams);
  QWidget::setTabOrder(bGetParams, bLoadProg);
  QWidget::setTabOrder(bLoadProg, bSetParams);

  // The lambdas read logic_ when a signal fires, not now, so they can be connected before the
  // constructor has created it. Unlike clicked, toggled also fires when SetAutoSearchChecked
  // changes the state from code; setting the state it already has emits nothing.
  connect(cbAuto, &QCheckBox::toggled, this,
          [this](bool checked) { Handle([&] { logic_->cbAutoClick(checked); }); });
  connect(bRS232, &QPushButton::clicked, this, [this] { Handle([&] { logic_->bRS232Click(); }); });
  connect(bGetParams, &QPushButton::clicked, this,
          [this] { Handle([&] { logic_->bGetParamsClick(); }); });
  connect(bLoadProg, &QPushButton::clicked, this,
          [this] { Handle([&] { logic_->bLoadProgClick(); }); });
  connect(bSetParams, &QPushButton::clicked, this,
          [this] { Handle([&] { logic_->bSetParamsClick(); }); });
}

// Runs the handler at once, in the caller's thread. After an exception it returns only when the
// person has dismissed the error box, because that box runs its own event loop.
void TMainForm::Handle(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    ShowApplicationError(e.what());
  } catch (...) {
    // Something not derived from std::exception has no message to show.
    ShowApplicationError("?");
  }
}

// The host calls this through the lambda from the constructor each time a file is chosen. Any kind
// other than Firmware gets the settings dialog.
QFileDialog* TMainForm::FileDialogFor(FileKind kind) {
  if (kind == FileKind::Firmware) return OpenDialog1;
  // The settings dialog starts where the program works: the current directory.
  if (!settingsDialogUsed_) {
    // Read at the first use, not at construction, so a change of the current directory in between
    // counts. Later openings leave the dialog's folder alone.
    OpenDialog2->setDirectory(QDir::currentPath());
    settingsDialogUsed_ = true;
  }
  return OpenDialog2;
}

// Qt also sends this event when a minimised window comes back, so FormShow can run more than once
// in the window's life.
void TMainForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Handle([this] { logic_->FormShow(); });
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // A step must never be cut short; the window closes once it has ended.
  if (!logic_->CanClose()) {
    event->ignore();
    return;
  }
  // An exception in FormClose is reported by Handle and does not keep the window open: the event
  // is accepted either way.
  Handle([this] { logic_->FormClose(); });
  event->accept();
}

void TMainForm::SetTitle(const std::string& title) {
  setWindowTitle(Q(title));
}

void TMainForm::SetAutoSearchChecked(bool checked) {
  cbAuto->setChecked(checked);
}

void TMainForm::SetManualPortEnabled(bool enabled) {
  bRS232->setEnabled(enabled);
}

void TMainForm::SetStepsEnabled(bool enabled) {
  bGetParams->setEnabled(enabled);
  bLoadProg->setEnabled(enabled);
  bSetParams->setEnabled(enabled);
}

// The firmware dialog gets its folder from the logic, unlike the settings dialog, which
// FileDialogFor sets up itself.
void TMainForm::SetFirmwareDialogFolder(const std::filesystem::path& folder) {
  OpenDialog1->setDirectory(QStringFromPath(folder));
}

// While host_ does not exist yet, the main window itself serves as the parent.
void TMainForm::ShowApplicationError(const std::string& text) {
  gui::ShowError(host_ ? host_->DialogParent() : this, text);
}

WindowShowState TMainForm::State() const {
  // Tested first because Qt can hold both flags at once: a maximised window that has been
  // minimised counts as minimised.
  if (windowState() & Qt::WindowMinimized) return WindowShowState::Minimized;
  if (windowState() & Qt::WindowMaximized) return WindowShowState::Maximized;
  return WindowShowState::Normal;
}

void TMainForm::SetState(WindowShowState state) {
  // Both flags are cleared before at most one is set, so Normal needs no branch, and other flags,
  // such as the active one, are kept.
  Qt::WindowStates states = windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
  if (state == WindowShowState::Minimized) states |= Qt::WindowMinimized;
  if (state == WindowShowState::Maximized) states |= Qt::WindowMaximized;
  setWindowState(states);
}

// Qt keeps a window's edges in int, so a position near the end of the range would make the far
// edge overflow. No screen lies that far out: such a position is taken as the farthest one Qt
// can hold, which the placement then finds off every screen and brings back.
static int ReachableEdge(int32_t edge) {
  // QWIDGETSIZE_MAX is 16777215: an edge of 2000000000 becomes 16777215, and adding a window's
  // width to that stays far inside int.
  return std::clamp(edge, -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

// For a window, x() and y() include the frame and move() takes the same point, so Left and Top can
// be handed back to SetLeft and SetTop unchanged.
int32_t TMainForm::Left() const {
  return x();
}
void TMainForm::SetLeft(int32_t left) {
  move(ReachableEdge(left), y());
}
int32_t TMainForm::Top() const {
  return y();
}
void TMainForm::SetTop(int32_t top) {
  move(x(), ReachableEdge(top));
}
int32_t TMainForm::Width() const {
  return frameGeometry().width();
}
int32_t TMainForm::Height() const {
  return frameGeometry().height();
}

// The primary screen comes first wherever Qt lists it, and the loop skips it so that it does not
// appear twice. The areas leave out taskbars. With no screens the list is empty.
std::vector<ScreenRect> TMainForm::Screens() const {
  std::vector<ScreenRect> screens;
  auto add = [&](const QScreen* screen) {
    const QRect area = screen->availableGeometry();
    screens.push_back({area.x(), area.y(), area.width(), area.height()});
  };
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (primary) add(primary);
  for (const QScreen* screen : QGuiApplication::screens()) {
    if (screen != primary) add(screen);
  }
  return screens;
}

void TMainForm::SetWidth(int32_t width) {
  // The window's border is fixed; a sizeable one would take the outer width here.
  const int frame = frameGeometry().width() - geometry().width();
  // An outer width of 826 with a 16-pixel frame asks for 810; the max keeps a width below the
  // frame's from going negative. Qt also holds resize() to the fixed size from the constructor.
  resize(std::max(0, width - frame), geometry().height());
}

// Works as SetWidth does, but here the frame includes the title bar: an outer height of 288 with a
// 39-pixel frame asks for 249.
void TMainForm::SetHeight(int32_t height) {
  const int frame = frameGeometry().height() - geometry().height();
  resize(geometry().width(), std::max(0, height - frame));
}

}  // namespace corvane::gui
