// Renders the main window, the progress window and every dialog into PNG files, for people to
// compare with the window's design. Runs on any Qt platform; scripts/render-screenshots.sh
// runs it under Xvfb. A window manager draws title bars, and none runs there, so each picture
// gets a plain title bar drawn here with the window's real title.
//
// Usage: corvane-render-screenshots OUTPUT_FOLDER
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "base/texts.h"
#include "logo_widget.h"
#include "main_form.h"
#include "message_boxes.h"
#include "platform/device_list.h"
#include "platform/serial_port.h"
#include "port_dialogs.h"
#include "program_font.h"
#include "progress_form.h"
#include "qt_text.h"

using namespace corvane;
using namespace corvane::gui;

namespace {

// Two ports that a scan finds but nothing can open: the window starts without messages.
class PicturePorts final : public PortSystem {
 public:
  bool Probe(int n) override { return n == 3 || n == 7; }
  std::unique_ptr<SerialPort> Open(int) override { return nullptr; }
  std::string Describe(int n) const override {
    return "COM" + std::to_string(n) + " /dev/ttyACM" + std::to_string(n - 1);
  }
};

class NoDevices final : public DeviceList {
 public:
  std::vector<DeviceEntry> Entries() override { return {}; }
};

void Settle() {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 150) QTest::qWait(10);
}

// The window's client area under a title bar with its title and title-bar buttons.
QImage WithTitleBar(QWidget& window, const QString& buttons) {
  const QPixmap client = window.grab();
  const int barHeight = 22;
  QImage image(client.width() + 2, client.height() + barHeight + 1, QImage::Format_RGB32);
  image.fill(QColor(0x6d, 0x7f, 0x9c));
  QPainter painter(&image);
  QLinearGradient bar(0, 0, image.width(), 0);
  bar.setColorAt(0, QColor(0x0a, 0x24, 0x6a));
  bar.setColorAt(1, QColor(0xa6, 0xca, 0xf0));
  painter.fillRect(QRect(1, 1, image.width() - 2, barHeight - 1), bar);
  QFont font = ProgramFont(true);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRect(6, 1, image.width() - 12, barHeight - 1), Qt::AlignVCenter | Qt::AlignLeft,
                   window.windowTitle());
  int right = image.width() - 4;
  for (const QChar glyph : buttons) {
    const QRect box(right - 18, 4, 16, 14);
    painter.fillRect(box, QColor(0xd4, 0xd0, 0xc8));
    painter.setPen(Qt::black);
    painter.drawText(box, Qt::AlignCenter, glyph);
    right -= 20;
  }
  painter.drawPixmap(1, barHeight, client);
  return image;
}

bool Save(const QImage& image, const QDir& folder, const QString& name) {
  const QString path = folder.filePath(name + ".png");
  if (!image.save(path)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

template <typename Window>
bool Picture(Window& window, const QDir& folder, const QString& name, const QString& buttons) {
  window.show();
  Settle();
  const bool saved = Save(WithTitleBar(window, buttons), folder, name);
  window.hide();
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: corvane-render-screenshots OUTPUT_FOLDER\n");
    return 2;
  }
  QDir folder(QString::fromLocal8Bit(argv[1]));
  if (!folder.mkpath(".")) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  QTemporaryDir programFolder;  // the window's ini file goes here, not beside this program

  MainFormOptions options;
  options.executable = PathFromQString(programFolder.filePath("corvane"));
  options.createPorts = [](const PortTable&) { return std::make_unique<PicturePorts>(); };
  options.createDevices = [](const PortTable&) { return std::make_unique<NoDevices>(); };
  options.now = CurrentLocalMoment;
  TMainForm mainForm(std::move(options));

  bool ok = true;
  // As it starts (automatic search on), and with the search switched off.
  ok &= Picture(mainForm, folder, "main-window", QStringLiteral("×_"));
  mainForm.show();
  mainForm.cbAuto->setChecked(false);
  ok &= Picture(mainForm, folder, "main-window-manual-port", QStringLiteral("×_"));
  mainForm.show();

  TProgressForm connecting(&mainForm);
  connecting.ProgressLabel->setText(Q(text::kCannotConnect));
  connecting.ProgressGauge->hide();
  ok &= Picture(connecting, folder, "progress-connecting", QString());

  TProgressForm reading(&mainForm);
  reading.ProgressLabel->setText(Q(text::kReadingSettings));
  reading.ProgressGauge->setValue(42);
  reading.BitBtn1->hide();
  ok &= Picture(reading, folder, "progress-reading", QString());

  const struct {
    MessageKind kind;
    std::string_view text;
    const char* name;
  } boxes[] = {{MessageKind::Error, text::kDeviceNotFound, "message-error"},
               {MessageKind::Information, text::kFirmwareDone, "message-information"},
               {MessageKind::Confirm, text::kReplugQuestion, "message-confirm"}};
  for (const auto& b : boxes) {
    auto box = NewMessageBox(&mainForm, b.kind, std::string(b.text));
    box->setWindowModality(Qt::NonModal);
    ok &= Picture(*box, folder, b.name, QStringLiteral("×"));
  }

  TSL_RS232_SetNumDlg portDialog(&mainForm, {{"COM3", "/dev/ttyACM2"}, {"COM7", "/dev/ttyACM6"}},
                                 1);
  portDialog.setModal(false);
  ok &= Picture(portDialog, folder, "dialog-port", QStringLiteral("×"));

  TSL_RS232_SetBRDlg baudDialog(&mainForm, 115200);
  baudDialog.setModal(false);
  ok &= Picture(baudDialog, folder, "dialog-baud-rate", QStringLiteral("×"));

  TPasswDlg passwordDialog(&mainForm, std::string(text::kPasswordPrompt));
  passwordDialog.setModal(false);
  passwordDialog.MaskEdit1->setText(QStringLiteral("abc123"));
  ok &= Picture(passwordDialog, folder, "dialog-password", QStringLiteral("×"));

  // The logo alone, at its size and four times larger.
  ok &= Save(LogoWidget::Render(QSize(240, 40)), folder, "logo");
  ok &= Save(LogoWidget::Render(QSize(960, 160)), folder, "logo-x4");
  return ok ? 0 : 1;
}
