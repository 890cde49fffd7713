// The program as a process: a second copy under the same file name ends at once with status
// 0; a copy under another name is not stopped; a crashed copy leaves nothing claimed.
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

class SingleInstanceProcessTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir folder;
  QTemporaryDir runtime;

  // The program copied into a folder of its own, so its ini file lands there.
  QString Copy(const QString& name) {
    const QString path = folder.filePath(name);
    std::filesystem::copy_file(CORVANE_GUI_PATH, path.toStdString(),
                               std::filesystem::copy_options::overwrite_existing);
    return path;
  }

  void Start(QProcess& process, const QString& program) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", runtime.path());
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process.setProcessEnvironment(environment);
    process.start(program, {});
    QVERIFY(process.waitForStarted());
  }

  // A copy that starts claims its name first thing, in the runtime folder.
  void WaitUntilClaimed(QProcess& process) {
    for (int i = 0; i < 1000 && QDir(runtime.path()).isEmpty(); ++i) {
      QVERIFY2(process.state() == QProcess::Running, "the first copy ended");
      QTest::qWait(10);
    }
    QVERIFY(!QDir(runtime.path()).isEmpty());
  }

 private slots:
  void secondCopyEndsAtOnce() {
    const QString program = Copy("corvane");
    QProcess first;
    Start(first, program);
    WaitUntilClaimed(first);

    QProcess second;
    Start(second, program);
    // Generous: a loaded machine may take seconds to start a program.
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY(second.readAllStandardError().isEmpty());

    // Another file name is another program.
    QProcess other;
    Start(other, Copy("corvane-copy"));
    QVERIFY(!other.waitForFinished(1500));
    other.kill();
    other.waitForFinished();

    // A copy that dies gives its claim back.
    first.kill();
    QVERIFY(first.waitForFinished());
    QProcess third;
    Start(third, program);
    QVERIFY(!third.waitForFinished(1500));
    third.kill();
    third.waitForFinished();
  }
};

QTEST_MAIN(SingleInstanceProcessTest)
#include "single_instance_process_test.moc"
