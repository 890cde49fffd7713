// Qt's Russian translations make the stock file dialog Russian, and change none of the texts
// the program sets itself: window titles, labels, buttons, message box captions and buttons.
#include <QAbstractButton>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>

#include "gui_test_support.h"
#include "message_boxes.h"
#include "port_dialogs.h"
#include "progress_form.h"
#include "qt_translations.h"
#include "support/fake_clock.h"
#include "support/fake_port.h"

using namespace corvane;
using namespace corvane::guitest;

namespace {

// Whether `widget` belongs to a file dialog inside `window` (the main window owns two).
bool InFileDialogBelow(const QWidget* widget, const QWidget* window) {
  for (const QWidget* w = widget; w && w != window; w = w->parentWidget()) {
    if (qobject_cast<const QFileDialog*>(w)) return true;
  }
  return false;
}

// Every text a window shows of its own: its title, and its buttons', labels' and groups' texts.
QStringList Texts(QWidget* window) {
  QStringList texts{window->metaObject()->className() + QStringLiteral(" title: ") +
                    window->windowTitle()};
  for (auto* widget : window->findChildren<QWidget*>()) {
    if (InFileDialogBelow(widget, window)) continue;
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts << button->text();
    if (auto* label = qobject_cast<QLabel*>(widget)) texts << label->text();
    if (auto* group = qobject_cast<QGroupBox*>(widget)) texts << group->title();
  }
  return texts;
}

bool HasCyrillic(const QStringList& texts) {
  return texts.join('\n').contains(QRegularExpression(QStringLiteral("[А-Яа-я]")));
}

class TranslationsTest : public QObject {
  Q_OBJECT

 private slots:
  void designedTextsStayAndTheFileDialogTurnsRussian() {
    TempDir folder;
    testing::FakeClock clock;
    testing::FakePortSystem ports(clock);
    // Not shown: its texts are all there once it is built.
    gui::TMainForm form(TestOptions(folder.path(), ports));

    // The program's own windows, as they look in any language.
    auto designed = [&form] {
      QStringList texts = Texts(&form);
      for (auto kind :
           {gui::MessageKind::Error, gui::MessageKind::Information, gui::MessageKind::Confirm}) {
        texts << Texts(gui::NewMessageBox(&form, kind, "текст").get());
      }
      gui::TSL_RS232_SetNumDlg portDialog(&form, {}, 0);
      gui::TSL_RS232_SetBRDlg baudDialog(&form, 115200);
      gui::TPasswDlg passwordDialog(&form, "Пароль");
      gui::TProgressForm progress(&form);
      return texts << Texts(&portDialog) << Texts(&baudDialog) << Texts(&passwordDialog)
                   << Texts(&progress);
    };
    const QStringList before = designed();
    const QStringList fileDialogBefore = Texts(form.OpenDialog1);
    QVERIFY(!HasCyrillic(fileDialogBefore));

    if (!gui::InstallRussianQtTranslations(*QCoreApplication::instance())) {
      QSKIP("Qt's translations (qt6-translations-l10n) are not installed");
    }
    QCoreApplication::processEvents();
    QCOMPARE(designed(), before);
    const QStringList fileDialogAfter = Texts(form.OpenDialog1);
    QVERIFY2(HasCyrillic(fileDialogAfter), qPrintable(fileDialogAfter.join(" | ")));
  }
};

}  // namespace

QTEST_MAIN(TranslationsTest)
#include "translations_test.moc"
