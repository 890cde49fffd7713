// One whole step through the window: a settings backup with the real serial code against
// corvane-sim on a pseudo-terminal, the message box answered as a person would.
#include <QPushButton>
#include <QTest>
#include <fstream>
#include <iterator>

#include "app/texts.h"
#include "gui_test_support.h"
#include "link/tsl_rs.h"
#include "platform/device_list.h"
#include "platform/files.h"
#include "qt_text.h"
#include "settings/backup_file.h"
#include "support/sim_process.h"

using namespace corvane;
using namespace corvane::guitest;
using corvane::gui::Q;
using corvane::gui::TMainForm;

namespace {

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Settings memory in which no two neighbouring blocks are alike.
std::vector<uint8_t> SampleSettings() {
  std::vector<uint8_t> memory(4096);
  uint32_t x = 0x2468ace1;
  for (auto& b : memory) {
    x = x * 1103515245 + 12345;
    b = static_cast<uint8_t>(x >> 16);
  }
  return memory;
}

}  // namespace

class BackupStepTest : public QObject {
  Q_OBJECT

 private slots:
  void backupThroughTheWindow() {
    TempDir dir;
    const std::vector<uint8_t> settings = SampleSettings();
    std::ofstream(dir.path() / "settings.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(settings.data()),
               static_cast<std::streamsize>(settings.size()));
    testing::SimProcess sim({"--settings", (dir.path() / "settings.bin").string()});

    // The way a technician points the program at the emulator: automatic search off and the
    // emulator's terminal mapped to a port number.
    std::ofstream(dir.path() / "corvane.ini", std::ios::binary)
        << "[Common]\r\nAuto=0\r\n[RS232]\r\nPort=5\r\n[Ports]\r\nCOM5=" << sim.Path() << "\r\n";

    gui::MainFormOptions options;
    options.executable = dir.path() / "corvane";
    options.createPorts = [](const PortTable& table) { return CreateSystemPortSystem(table); };
    options.createDevices = [](const PortTable& table) { return CreateSystemDeviceList(table); };
    options.now = [] { return LocalMoment{2025, 11, 17, 9, 5}; };
    options.steps = DefaultStepProcedures();
    TMainForm form(std::move(options));
    form.show();
    QCOMPARE(form.Logic().Link()->PortNumber, 5);
    QVERIFY(!form.Logic().Link()->Opened);

    // While the step reads the device: a second click, a direct call and a close do nothing.
    bool tried = false;
    bool buttonsDisabled = false;
    QTimer meddler;
    meddler.setInterval(10);
    connect(&meddler, &QTimer::timeout, this, [&] {
      if (tried || !form.Host().Progress()) return;
      tried = true;
      buttonsDisabled = !form.bGetParams->isEnabled() && !form.bLoadProg->isEnabled() &&
                        !form.bSetParams->isEnabled() && !form.bRS232->isEnabled();
      QTest::mouseClick(form.bGetParams, Qt::LeftButton);
      form.Logic().bGetParamsClick();
      form.close();
    });
    meddler.start();

    const std::string fileName = "2025_11_17_09_05.nast";
    ModalScript script;
    script.ThenMessage("Information", Q(std::string(text::kSettingsSavedTo) + fileName), "OK");
    QTest::mouseClick(form.bGetParams, Qt::LeftButton);
    meddler.stop();

    QVERIFY(script.Done());
    QVERIFY2(script.unexpected.isEmpty(), qPrintable(script.unexpected.join("; ")));
    QVERIFY(tried);
    QVERIFY(buttonsDisabled);
    QVERIFY(form.isVisible());

    // One file, the device's blocks 1 to 127 behind the version word.
    std::vector<std::filesystem::path> backups;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      if (entry.path().extension() == ".nast") backups.push_back(entry.path());
    }
    QCOMPARE(backups.size(), size_t{1});
    QCOMPARE(backups[0].filename().string(), fileName);
    const auto bytes = ReadBytes(backups[0]);
    QCOMPARE(bytes.size(), size_t{4066});
    const BackupContents contents = ReadBackupFile(bytes);
    QCOMPARE(contents.version, uint16_t{0x0100});
    QVERIFY(contents.image == std::vector<uint8_t>(settings.begin() + 32, settings.end()));

    // Back to waiting: buttons enabled, port closed, and now the window closes.
    QVERIFY(form.bGetParams->isEnabled());
    QVERIFY(form.bRS232->isEnabled());
    QVERIFY(!form.Logic().Link()->Opened);
    QVERIFY(!form.Host().Progress());
    QVERIFY(form.close());
  }
};

QTEST_MAIN(BackupStepTest)
#include "backup_step_test.moc"
