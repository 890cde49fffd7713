/*
 * Shows how far a step has come and records the wish to cancel it. The Cancel button and Esc both
 * end in setting `Cancelled`; nothing is stopped here, so the running step has to read the flag
 * while events are being processed. The window does not close itself either: reject() does nothing
 * and closeEvent refuses, which leaves its end to whoever deletes it.
 */
#include "progress_form.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include "base/texts.h"
#include "program_font.h"
#include "qt_text.h"

namespace corvane::gui {

TProgressForm::TProgressForm(QWidget* mainWindow)
    : QDialog(mainWindow, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowStaysOnTopHint),
      mainWindow_(mainWindow) {
  setObjectName("ProgressForm");
  setWindowTitle(Q(text::kProgressTitle));
  setFont(ProgramFont());
  setFixedSize(261, 113);
  setModal(false);

  ProgressLabel = new QLabel(Q(text::kProgressInitial), this);
  ProgressLabel->setObjectName("ProgressLabel");
  ProgressLabel->setGeometry(0, 0, 261, 41);
  ProgressLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  ProgressLabel->setWordWrap(true);

  ProgressGauge = new QProgressBar(this);
  ProgressGauge->setObjectName("ProgressGauge");
  ProgressGauge->setGeometry(21, 48, 220, 25);
  ProgressGauge->setRange(0, 100);
  ProgressGauge->setValue(0);
  ProgressGauge->setFormat(QStringLiteral("%p%"));
  ProgressGauge->setTextVisible(true);
  ProgressGauge->setAlignment(Qt::AlignCenter);

  BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                            QStringLiteral("Cancel"), this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setGeometry(75, 80, 111, 25);
  BitBtn1->setAutoDefault(false);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
}

void TProgressForm::ShowCentred() {
  // A hidden or minimised main window gives no useful place to centre on, so the free area of the
  // screen is used instead.
  const bool overMain = mainWindow_ && mainWindow_->isVisible() && !mainWindow_->isMinimized();
  const QRect over = overMain ? mainWindow_->frameGeometry() : screen()->availableGeometry();
  // Our own frame is not known before the window is shown; the main window's frame, drawn by
  // the same window manager, is the best guess for it.
  QSize frame = size();
  if (overMain) {
    frame += mainWindow_->frameGeometry().size() - mainWindow_->geometry().size();
  }
  // move() places the outer corner, so half the framed size is taken off. With a 16 x 39 frame,
  // 261 x 113 counts as 277 x 152, and the corner lies 138 left of the centre and 76 above it.
  move(over.center() - QPoint(frame.width() / 2, frame.height() / 2));
  show();
  raise();
  activateWindow();
}

// Esc is accepted even when the button is hidden or disabled, so it goes no further. Other keys,
// and Esc with a modifier, get QDialog's usual handling.
void TProgressForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    // Esc is the Cancel button's key, and only while the button is there to press.
    if (BitBtn1->isVisible() && BitBtn1->isEnabled()) BitBtn1->click();
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TProgressForm::closeEvent(QCloseEvent* event) {
  event->ignore();
}

}  // namespace corvane::gui
