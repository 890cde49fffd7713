// The steps through the window with the real serial code against corvane-sim on a
// pseudo-terminal, message boxes and file dialogs answered as a person would: a backup in
// full detail, then a firmware update and a restore of that backup.
#include <QFileDialog>
#include <QPushButton>
#include <QTest>
#include <fstream>
#include <iterator>

#include "base/texts.h"
#include "gui_test_support.h"
#include "link/tsl_rs.h"
#include "platform/device_list.h"
#include "platform/files.h"
#include "qt_text.h"
#include "settings/backup_file.h"
#include "support/file_contents.h"
#include "support/sim_process.h"

using namespace corvane;
using namespace corvane::guitest;
using corvane::gui::Q;
using corvane::gui::TMainForm;
using corvane::testing::FileBytes;

namespace {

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

// The options of a window whose ini file maps the emulator's terminal to COM5, with the
// automatic search off: the way a technician points the program at the emulator.
gui::MainFormOptions SimOptions(const std::filesystem::path& folder, const std::string& simPath) {
  std::ofstream(folder / "corvane.ini", std::ios::binary)
      << "[Common]\r\nAuto=0\r\n[RS232]\r\nPort=5\r\n[Ports]\r\nCOM5=" << simPath << "\r\n";
  gui::MainFormOptions options;
  options.executable = folder / "corvane";
  options.createPorts = [](const PortTable& table) { return CreateSystemPortSystem(table); };
  options.createDevices = [](const PortTable& table) { return CreateSystemDeviceList(table); };
  options.now = [] { return LocalMoment{2025, 11, 17, 9, 5}; };
  options.steps = DefaultStepProcedures();
  return options;
}

// Picks `file` in the open-file dialog that comes next.
void ThenChoose(ModalScript& script, const std::filesystem::path& file) {
  script.Then([file](QWidget* modal) { ChooseInFileDialog(modal, file); });
}

std::vector<std::filesystem::path> Backups(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> backups;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() == ".nast") backups.push_back(entry.path());
  }
  return backups;
}

}  // namespace

class StepsWithSimTest : public QObject {
  Q_OBJECT

 private slots:
  void backupInFull() {
    TempDir dir;
    const std::vector<uint8_t> settings = SampleSettings();
    std::ofstream(dir.path() / "settings.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(settings.data()),
               static_cast<std::streamsize>(settings.size()));
    testing::SimProcess sim({"--settings", (dir.path() / "settings.bin").string()});
    TMainForm form(SimOptions(dir.path(), sim.Path()));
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
    const auto backups = Backups(dir.path());
    QCOMPARE(backups.size(), size_t{1});
    QCOMPARE(backups[0].filename().string(), fileName);
    const auto bytes = FileBytes(backups[0]);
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

  void backupFirmwareAndRestoreThroughTheWindow() {
    TempDir dir;
    const std::filesystem::path flash = dir.path() / "flash.bin";
    // Two pages for this device (type 1, version 0x0100) from the start of its flash, which the
    // bootloader addresses as 0x9D000000.
    std::vector<uint8_t> image(2 * 16384);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + i / 256);
    const uint8_t trailer[] = {1, 0x00, 0x01, 0x00, 0x00, 0x00, 0x9D};
    image.insert(image.end(), std::begin(trailer), std::end(trailer));
    const std::filesystem::path rom = dir.path() / "roms" / "new.rom";
    std::filesystem::create_directories(rom.parent_path());
    std::ofstream(rom, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));

    testing::SimProcess sim({"--save-flash", flash.string()});
    TMainForm form(SimOptions(dir.path(), sim.Path()));
    form.show();
    ModalScript script;

    // Step 1.
    script.ThenMessage("Information",
                       Q(std::string(text::kSettingsSavedTo) + "2025_11_17_09_05.nast"), "OK");
    QTest::mouseClick(form.bGetParams, Qt::LeftButton);
    QCOMPARE(Backups(dir.path()).size(), size_t{1});

    // Step 2, with the image from another folder: later backups still go beside the program.
    ThenChoose(script, rom);
    script.ThenMessage("Information", Q(text::kFirmwareDone), "OK");
    QTest::mouseClick(form.bLoadProg, Qt::LeftButton);
    QCOMPARE(std::filesystem::current_path(), dir.path());

    // Step 3: the replug question, then the backup of step 1.
    script.ThenMessage("Confirm", Q(text::kReplugQuestion), "&Yes");
    ThenChoose(script, Backups(dir.path()).front());
    script.ThenMessage("Information", Q(text::kSettingsWritten), "OK");
    QTest::mouseClick(form.bSetParams, Qt::LeftButton);

    QVERIFY2(script.Done(),
             qPrintable(script.seen.join("; ") + " | " + script.unexpected.join("; ")));
    QVERIFY2(script.unexpected.isEmpty(),
             qPrintable(script.seen.join("; ") + " | " + script.unexpected.join("; ")));
    QVERIFY(form.bGetParams->isEnabled());
    QVERIFY(!form.Logic().Link()->Opened);
    QVERIFY(form.close());

    // The emulator's flash holds the two pages.
    QCOMPARE(sim.Stop(), 0);
    const auto programmed = FileBytes(flash);
    QVERIFY(programmed.size() >= 2 * 16384);
    QVERIFY(std::equal(image.begin(), image.begin() + 2 * 16384, programmed.begin()));
  }
};

QTEST_MAIN(StepsWithSimTest)
#include "steps_with_sim_test.moc"
