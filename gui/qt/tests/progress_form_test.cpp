// The progress window: its look, and the Cancel flag that the steps read.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include "base/texts.h"
#include "gui_test_support.h"
#include "progress_form.h"
#include "qt_host.h"
#include "qt_text.h"

using namespace corvane;
using corvane::gui::Q;
using corvane::gui::QtHost;
using corvane::gui::TProgressForm;

// Checks the progress window in two ways: directly, through its widgets and simulated mouse and
// key input, and through QtHost, which creates it and hands back a handle for a step to use. Qt
// Test runs each private slot as a separate test, and each builds its own main window and forms,
// so no state passes between them. The common thread is the Cancelled flag, which the button or
// Esc sets on the form and the handle reports to the step.
class ProgressFormTest : public QObject {
  Q_OBJECT

 private:
  // A main window stand-in to centre over.
  std::unique_ptr<QWidget> MainWindow() {
    auto window = std::make_unique<QWidget>();
    window->setGeometry(100, 150, 810, 249);
    window->show();
    return window;
  }

 private slots:
  void looksAsDesigned() {
    auto main = MainWindow();
    TProgressForm form(main.get());
    QCOMPARE(form.windowTitle(), QString("Progress..."));
    QCOMPARE(form.size(), QSize(261, 113));
    // Equal minimum and maximum sizes mean the user cannot resize the window.
    QCOMPARE(form.minimumSize(), form.maximumSize());
    const Qt::WindowFlags flags = form.windowFlags();
    QVERIFY(!(flags & Qt::WindowCloseButtonHint));
    QVERIFY(!(flags & Qt::WindowSystemMenuHint));
    QVERIFY(flags & Qt::WindowStaysOnTopHint);
    QVERIFY(!form.isModal());
    QCOMPARE(form.ProgressLabel->geometry(), QRect(0, 0, 261, 41));
    QCOMPARE(form.ProgressLabel->text(), Q(text::kProgressInitial));
    QVERIFY(form.ProgressLabel->wordWrap());
    // The mask drops the vertical alignment bits, so only the horizontal part is compared.
    QCOMPARE(form.ProgressLabel->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QCOMPARE(form.ProgressGauge->geometry(), QRect(21, 48, 220, 25));
    QCOMPARE(form.ProgressGauge->minimum(), 0);
    QCOMPARE(form.ProgressGauge->maximum(), 100);
    QCOMPARE(form.ProgressGauge->value(), 0);
    form.ProgressGauge->setValue(42);
    // The caption is a percentage of the range: 42 between 0 and 100 gives 42%.
    QCOMPARE(form.ProgressGauge->text(), QString("42%"));
    QCOMPARE(form.BitBtn1->geometry(), QRect(75, 80, 111, 25));
    QCOMPARE(form.BitBtn1->text(), QString("Cancel"));
    QVERIFY(!form.BitBtn1->icon().isNull());
    QVERIFY(!form.Cancelled);
  }

  void cancelButtonAndEscSetCancelled() {
    auto main = MainWindow();
    {
      // Each way of cancelling gets a form in its own scope, so a flag set by the click cannot
      // satisfy the Esc check.
      TProgressForm form(main.get());
      form.ShowCentred();
      QTest::mouseClick(form.BitBtn1, Qt::LeftButton);
      QVERIFY(form.Cancelled);
    }
    {
      TProgressForm form(main.get());
      form.ShowCentred();
      // Key input depends on the window being active, so wait for that before sending Esc.
      QVERIFY(QTest::qWaitForWindowActive(&form));
      QTest::keyClick(&form, Qt::Key_Escape);
      QVERIFY(form.Cancelled);
      QVERIFY(form.isVisible());  // Esc presses Cancel; it never closes the window
    }
  }

  void hiddenButtonKeepsCancelledAndEscDoesNothing() {
    auto main = MainWindow();
    TProgressForm form(main.get());
    form.ShowCentred();
    form.BitBtn1->click();
    form.BitBtn1->hide();
    QVERIFY(form.Cancelled);

    // A fresh form is needed because the first one already has Cancelled set.
    TProgressForm second(main.get());
    second.ShowCentred();
    second.BitBtn1->hide();
    QVERIFY(QTest::qWaitForWindowActive(&second));
    QTest::keyClick(&second, Qt::Key_Escape);
    QVERIFY(!second.Cancelled);
    QVERIFY(second.isVisible());
  }

  void closingIsIgnored() {
    auto main = MainWindow();
    TProgressForm form(main.get());
    form.ShowCentred();
    // QWidget::close returns false when the window refuses the close event.
    QVERIFY(!form.close());
    QVERIFY(form.isVisible());
  }

  void hostShowsItCentredAndTheStepReadsIt() {
    auto main = MainWindow();
    QtHost host(main.get(), nullptr);
    // QPointer becomes null when its object is destroyed, so it can be tested after the block
    // without dangling.
    QPointer<TProgressForm> form;
    {
      auto progress = host.CreateProgress();
      form = host.Progress();
      QVERIFY(form);
      QVERIFY(form->isVisible());
      // Leaving window frames aside, the main window's centre is (504, 274): (100 + 909) / 2 and
      // (150 + 398) / 2, rounded down.
      QCOMPARE(form->frameGeometry().center(), main->frameGeometry().center());
      progress->SetLabel("Чтение настроек...");
      progress->SetGaugeVisible(true);
      progress->SetGaugeValue(50);
      progress->SetCancelVisible(false);
      QCOMPARE(form->ProgressLabel->text(), QString("Чтение настроек..."));
      QVERIFY(form->ProgressGauge->isVisible());
      QCOMPARE(form->ProgressGauge->value(), 50);
      QVERIFY(!form->BitBtn1->isVisible());
      QVERIFY(!progress->Cancelled());
      // Set on the form directly, as the button is hidden by now; the handle must report the
      // change made after its first reading.
      form->Cancelled = true;
      QVERIFY(progress->Cancelled());
      // Message boxes go over the progress window while it is there.
      QCOMPARE(host.DialogParent(), form.data());
    }
    QVERIFY(!form);  // freed with the step's handle
    QCOMPARE(host.DialogParent(), main.get());
    // A new window starts with Cancelled false.
    auto again = host.CreateProgress();
    QVERIFY(!again->Cancelled());
  }
};

QTEST_MAIN(ProgressFormTest)
#include "progress_form_test.moc"
