// Message boxes, and the port, baud-rate and password dialogs as the link object opens them.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStyle>
#include <QTest>

#include "app/access_password.h"
#include "base/texts.h"
#include "gui_test_support.h"
#include "link/access_lock.h"
#include "link/tsl_rs.h"
#include "message_boxes.h"
#include "port_dialogs.h"
#include "qt_host.h"
#include "qt_text.h"
#include "support/fake_clock.h"
#include "support/fake_port.h"
#include "support/fake_priority.h"

using namespace corvane;
using namespace corvane::guitest;
using corvane::gui::Q;

namespace {

// Fake ports that also name a device path, as POSIX ports do.
class DescribedPorts final : public PortSystem {
 public:
  // Keeps a reference only, so the fake ports must outlive this wrapper. Probing and opening go
  // straight to them; the description alone is made here.
  explicit DescribedPorts(testing::FakePortSystem& ports) : ports_(ports) {}
  bool Probe(int n) override { return ports_.Probe(n); }
  std::unique_ptr<SerialPort> Open(int n) override { return ports_.Open(n); }
  // Port 3 gives "COM3 /dev/ttyACM2": the device number is one below the port number. The port
  // dialog test relies on this form, expecting "COM3" alone as an item's data and both parts in
  // its visible text.
  std::string Describe(int n) const override {
    return "COM" + std::to_string(n) + " /dev/ttyACM" + std::to_string(n - 1);
  }

 private:
  testing::FakePortSystem& ports_;
};

// Sorted, so a comparison does not depend on the order in which the platform's style lays the
// buttons out. The "&" of a shortcut stays in the text, which puts "&No" before "&Yes".
QStringList ButtonTexts(QWidget* box) {
  QStringList texts;
  for (auto* button : box->findChildren<QAbstractButton*>()) texts << button->text();
  texts.sort();
  return texts;
}

}  // namespace

// Each dialog call blocks in the dialog's own event loop, so a test first queues its answers in a
// ModalScript and only then makes the call. What a dialog shows is mostly copied into locals and
// compared after the call: a failed QVERIFY or QCOMPARE inside an answer returns from that lambda
// alone, before the closing click, and the dialog then stays until the script rejects it.
class DialogsTest : public QObject {
  Q_OBJECT

 private:
  testing::FakeClock clock;
  std::unique_ptr<testing::FakePortSystem> fakePortsOwner;
  std::unique_ptr<DescribedPorts> portsOwner;
  testing::RecordingPriority priority;
  QWidget main;
  // The file dialog function is empty, so calling it would throw std::bad_function_call; these
  // tests do not choose files.
  gui::QtHost host{&main, nullptr};
  // Built on the host, ports, clock and priority above. Being declared last, it is destroyed
  // before them.
  std::unique_ptr<TSL_RS> link;

 private slots:
  void init() {
    // The link of the previous test goes first, because the ports it was given are replaced next.
    link.reset();
    fakePortsOwner = std::make_unique<testing::FakePortSystem>(clock);
    portsOwner = std::make_unique<DescribedPorts>(*fakePortsOwner);
  }
  void cleanup() { link.reset(); }

  // The kind picks the call in messageBoxes(): 0 is ShowError, 1 is ShowInfo and 2 is AskYesNo.
  // Button lists must be written in sorted order, as ButtonTexts returns them.
  void messageBoxes_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("error") << 0 << "Error" << int(QMessageBox::Critical) << QStringList{"OK"};
    QTest::newRow("information") << 1 << "Information" << int(QMessageBox::Information)
                                 << QStringList{"OK"};
    QTest::newRow("confirm") << 2 << "Confirm" << int(QMessageBox::Question)
                             << QStringList{"&No", "&Yes"};
  }

  void messageBoxes() {
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(int, icon);
    QFETCH(QStringList, buttons);
    ModalScript script;
    QString shownTitle, shownText;
    QStringList shownButtons;
    // No icon has this value, so an answer that did not run cannot match a row.
    int shownIcon = -1;
    Qt::TextFormat format = Qt::AutoText;
    script.Then([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      shownTitle = box->windowTitle();
      shownText = box->text();
      shownIcon = box->icon();
      format = box->textFormat();
      shownButtons = ButtonTexts(box);
      // Any button will do to end the box, as the result of AskYesNo is not looked at here.
      box->buttons().front()->click();
    });
    // Markup, an ampersand and Cyrillic letters in one text: it must come back unchanged and as
    // plain text, so that a file name with "<" or "&" in a message is not taken for formatting.
    const std::string text = "<b>Файл</b> & текст";
    if (kind == 0) gui::ShowError(&main, text);
    if (kind == 1) gui::ShowInfo(&main, text);
    if (kind == 2) gui::AskYesNo(&main, text);
    QVERIFY(script.Done());
    QCOMPARE(shownTitle, title);
    QCOMPARE(shownText, Q(text));
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(shownIcon, icon);
    QCOMPARE(shownButtons, buttons);
  }

  // Of the five ways to end the box, only a click on Yes may give true; No, Escape, Alt+N and
  // closing the window must all give false.
  void askYesNoIsYesOnlyForYes() {
    ModalScript script;
    script.Then([](QWidget* box) { ButtonWithText(box, "&Yes")->click(); });
    QVERIFY(gui::AskYesNo(&main, "?"));
    script.Then([](QWidget* box) { ButtonWithText(box, "&No")->click(); });
    QVERIFY(!gui::AskYesNo(&main, "?"));
    script.Then([](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); });
    QVERIFY(!gui::AskYesNo(&main, "?"));
    script.Then([](QWidget* box) {
      // The "&No" shortcut works once the box is the active window.
      QVERIFY(QTest::qWaitForWindowActive(box));
      QTest::keyClick(box, Qt::Key_N, Qt::AltModifier);
    });
    QVERIFY(!gui::AskYesNo(&main, "?"));
    script.Then([](QWidget* box) { box->close(); });
    QVERIFY(!gui::AskYesNo(&main, "?"));
    QVERIFY(script.Done());
  }

  void portDialogListsThePortsAndPreselectsTheCurrentOne() {
    for (int n : {3, 7, 12}) fakePortsOwner->AddPort(n);
    link = std::make_unique<TSL_RS>(LinkServices{host, *portsOwner, clock, priority});
    // This flag is shared by the whole program and init() does not reset it, so each test that
    // uses the link sets it. With true, SelectPort goes straight to the port dialog without asking
    // for the password.
    AccessGranted = true;
    link->OpenPort(7);

    ModalScript script;
    QStringList shown;
    QStringList texts;
    // An index of -1 would mean that nothing is selected, so the start value is one that a combo
    // box does not report.
    int selected = -2;
    QString title, label;
    bool comboHasFocus = false;
    script.Then([&](QWidget* modal) {
      auto* dialog = qobject_cast<gui::TSL_RS232_SetNumDlg*>(modal);
      title = dialog->windowTitle();
      label = dialog->Label1->text();
      // hasFocus() needs an active window, which some platforms do not provide in time.
      // focusWidget() names the child that gets the focus once the window is active, so either one
      // is enough.
      comboHasFocus = dialog->PCB->hasFocus() || dialog->focusWidget() == dialog->PCB;
      for (int i = 0; i < dialog->PCB->count(); ++i) {
        shown << dialog->PCB->itemText(i);
        texts << dialog->PCB->itemData(i).toString();
      }
      selected = dialog->PCB->currentIndex();
      QVERIFY(!dialog->PCB->isEditable());
      // Index 2 is COM12 in the list 3, 7, 12, while the open port 7 is preselected at index 1.
      // After OK the link must have moved to port 12 and be open there.
      dialog->PCB->setCurrentIndex(2);
      dialog->OKBtn->click();
    });
    link->SelectPort();
    QVERIFY(script.Done());
    QCOMPARE(title, Q(text::kPortDialogTitle));
    QCOMPARE(label, Q(text::kPortDialogLabel));
    QVERIFY(comboHasFocus);
    QCOMPARE(texts, (QStringList{"COM3", "COM7", "COM12"}));
    QCOMPARE(shown.front(), QString("COM3   /dev/ttyACM2"));
    QCOMPARE(selected, 1);
    QCOMPARE(link->PortNumber, 12);
    QVERIFY(link->Opened);
  }

  void portDialogCancelAndEmptyOkKeepThePortNumber() {
    for (int n : {3, 7}) fakePortsOwner->AddPort(n);
    link = std::make_unique<TSL_RS>(LinkServices{host, *portsOwner, clock, priority});
    AccessGranted = true;
    link->OpenPort(7);

    ModalScript script;
    script.Then([](QWidget* modal) {
      auto* dialog = qobject_cast<gui::TSL_RS232_SetNumDlg*>(modal);
      // Moves the selection to COM3 before cancelling, so an ignored Cancel would show up as port
      // 3 instead of 7.
      dialog->PCB->setCurrentIndex(0);
      dialog->CancelBtn->click();
    });
    link->SelectPort();
    QCOMPARE(link->PortNumber, 7);

    // Nothing selected (the current port is not in the list): OK gives an empty text, which
    // the link object takes as no number; Cancel gives nothing at all.
    script.Then([](QWidget* modal) {
      auto* dialog = qobject_cast<gui::TSL_RS232_SetNumDlg*>(modal);
      QCOMPARE(dialog->PCB->currentIndex(), -1);
      dialog->OKBtn->click();
    });
    // The "?" stands in for a missing value and so tells the two results apart: OK with no
    // selection returns an empty string, Cancel returns no string.
    QCOMPARE(gui::RunPortDialog(&main, {{"COM3", ""}}, -1).value_or("?"), std::string());
    script.Then([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    QCOMPARE(gui::RunPortDialog(&main, {{"COM3", ""}}, 0).value_or("?"), std::string("?"));
    QVERIFY(script.Done());
    QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join("; ")));
  }

  void baudRateDialogClampsAndTheLinkChecksTheRate() {
    // The fake port takes these two rates only. 57600 is left out on purpose: it passes while the
    // port is closed and is refused once it is open.
    fakePortsOwner->AddPort(3).acceptedRates = {9600, 115200};
    link = std::make_unique<TSL_RS>(LinkServices{host, *portsOwner, clock, priority});
    AccessGranted = true;

    // With the port closed any rate the box admits is taken; typed values are kept in bounds.
    struct Case {
      // 50 is raised to the minimum 110, 9999999 is lowered to the maximum 921600, and 57600 lies
      // between them and stays.
      QString typed;
      int32_t expected;
    } cases[] = {{"50", 110}, {"9999999", 921600}, {"57600", 57600}};
    ModalScript script;
    for (const auto& c : cases) {
      int shownValue = 0;
      script.Then([&](QWidget* modal) {
        auto* dialog = qobject_cast<gui::TSL_RS232_SetBRDlg*>(modal);
        shownValue = dialog->BSE->value();
        QCOMPARE(dialog->BSE->minimum(), 110);
        QCOMPARE(dialog->BSE->maximum(), 921600);
        QCOMPARE(dialog->BSE->singleStep(), 10);
        QVERIFY(dialog->BSE->alignment() & Qt::AlignRight);
        QCOMPARE(dialog->windowTitle(), Q(text::kBaudDialogTitle));
        QCOMPARE(dialog->Label2->text(), Q(text::kBaudDialogLabel));
        // Selects the old value so that the typed digits replace it instead of being added to it.
        dialog->BSE->selectAll();
        QTest::keyClicks(dialog->BSE, c.typed);
        dialog->OKBtn->click();
      });
      const int32_t before = link->BaudRate;
      link->SelectBaudRate();
      // The box opens with the link's present rate. The cases build on each other: the second
      // opens with 110 and the third with 921600.
      QCOMPARE(shownValue, before);
      QCOMPARE(link->BaudRate, c.expected);
    }

    // An open port that refuses the rate: the old rate comes back with the message.
    link->SetBaudRate(115200);
    link->OpenPort(3);
    script.Then([](QWidget* modal) {
      auto* dialog = qobject_cast<gui::TSL_RS232_SetBRDlg*>(modal);
      dialog->BSE->setValue(57600);
      dialog->OKBtn->click();
    });
    // The second modal window of the same call: the refusal message follows the dialog, so both
    // answers are queued before SelectBaudRate runs.
    script.ThenMessage("Error", Q(text::kCannotSetBaudRate), "OK");
    link->SelectBaudRate();
    QVERIFY(script.Done());
    QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join("; ")));
    QCOMPARE(link->BaudRate, 115200);

    // Cancel changes nothing.
    script.Then([](QWidget* modal) {
      auto* dialog = qobject_cast<gui::TSL_RS232_SetBRDlg*>(modal);
      // The open port accepts 9600, so only Cancel can be the reason why the rate stays at 115200.
      dialog->BSE->setValue(9600);
      dialog->CancelBtn->click();
    });
    link->SelectBaudRate();
    QCOMPARE(link->BaudRate, 115200);
  }

  void wrongPasswordKeepsThePortDialogShut() {
    fakePortsOwner->AddPort(3);
    link = std::make_unique<TSL_RS>(LinkServices{host, *portsOwner, clock, priority});
    AccessGranted = false;
    InstallDefaultAccessPassword();

    ModalScript script;
    QString prompt, shownText;
    int maxLength = 0;
    // Starts with a mode other than the expected one, so the check cannot pass unless the answer
    // has run.
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    int maskCharacter = 0;
    script.Then([&](QWidget* modal) {
      auto* dialog = qobject_cast<gui::TPasswDlg*>(modal);
      QVERIFY(dialog);
      QCOMPARE(dialog->windowTitle(), Q(text::kPasswordDialogTitle));
      prompt = dialog->Label1->text();
      maxLength = dialog->MaskEdit1->maxLength();
      echo = dialog->MaskEdit1->echoMode();
      // The character that hides typed text comes from the widget's style, not from the line edit,
      // so it is asked for as a style hint.
      maskCharacter = dialog->MaskEdit1->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter,
                                                            nullptr, dialog->MaskEdit1);
      QTest::keyClicks(dialog->MaskEdit1, "wr-o ng");
      shownText = dialog->MaskEdit1->text();
      dialog->OKBtn->click();
    });
    // No answer is queued for a port dialog. If one opened after the wrong password, the script
    // would close it and list it in `unexpected`, which is checked below.
    script.ThenMessage("Error", Q(text::kWrongPassword), "OK");
    link->SelectPort();
    QVERIFY(script.Done());
    QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join("; ")));
    QCOMPARE(prompt, Q(text::kPasswordPrompt));
    QCOMPARE(maxLength, 10);
    QCOMPARE(echo, QLineEdit::Password);
    QCOMPARE(maskCharacter, int('$'));
    QCOMPARE(shownText, QString("wrong"));  // only letters and digits go in
    QVERIFY(!AccessGranted);

    // Cancel with the right password typed never grants.
    script.Then([](QWidget* modal) {
      auto* dialog = qobject_cast<gui::TPasswDlg*>(modal);
      QTest::keyClicks(dialog->MaskEdit1, "corvane");
      dialog->CancelBtn->click();
    });
    // Cancelling is answered with the same message as a wrong password.
    script.ThenMessage("Error", Q(text::kWrongPassword), "OK");
    link->SelectPort();
    QVERIFY(!AccessGranted);

    // The right password opens the port dialog, and stays accepted.
    script.Then([](QWidget* modal) {
      auto* dialog = qobject_cast<gui::TPasswDlg*>(modal);
      QTest::keyClicks(dialog->MaskEdit1, "corvane");
      dialog->OKBtn->click();
    });
    // The port dialog opens within the same SelectPort call, right after the password is accepted.
    script.Then([](QWidget* modal) {
      QVERIFY(qobject_cast<gui::TSL_RS232_SetNumDlg*>(modal));
      qobject_cast<QDialog*>(modal)->reject();
    });
    link->SelectPort();
    QVERIFY(script.Done());
    QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join("; ")));
    QVERIFY(AccessGranted);
    // Puts the shared flag back, so that the grant does not outlast this test.
    AccessGranted = false;
  }
};

// The macro creates the QApplication before the test object, which the QWidget member needs. The
// moc file is included because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
