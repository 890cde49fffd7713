#pragma once

// Every text that Corvane shows to a person, in one place, so that the desktop program, the
// command-line program and the tests use the same strings. Service instructions and scripts
// match these texts, so they stand exactly as they are, typos included.
#include <string_view>

#include "base/catalogue_mark.h"

namespace corvane::text {

// Main window.
inline constexpr std::string_view kMainTitle = "Corvane  (Версия 25.11.17)";
inline constexpr std::string_view kAutoSearch = "Искать МК автоматически";
inline constexpr std::string_view kChoosePortManually = "Выбрать СОМ-порт вручную";
inline constexpr std::string_view kStep1 = "Шаг 1";
inline constexpr std::string_view kStep1Hint =
    "Для последующего восстановления настроек, сделанных пользователем в текущей версии, или "
    "для переноса текущих настроек в более новые версии считайте текущие настройки МК.";
inline constexpr std::string_view kReadSettings = "Считать настройки из МК";
inline constexpr std::string_view kStep2 = "Шаг 2";
inline constexpr std::string_view kStep2Hint = "Загрузите новую прошивку в МК.";
inline constexpr std::string_view kLoadFirmware = "Загрузить прошивку";
inline constexpr std::string_view kStep3 = "Шаг 3";
inline constexpr std::string_view kStep3Hint = "Запишите ранее сохраненные настройки в МК";
inline constexpr std::string_view kWriteSettings = "Записать настройки в МК";
inline constexpr std::string_view kFirmwareFilter = "Файлы прошивок (*.rom)|*.rom";
inline constexpr std::string_view kSettingsFilter = "Файлы настроек (*.nast)|*.nast";
// The program's folder cannot be made the current directory; %s is the folder.
inline constexpr std::string_view kCannotEnterFolderFormat = "Не могу перейти в папку %s.";

// Progress window and message boxes.
inline constexpr std::string_view kProgressTitle = "Progress...";
inline constexpr std::string_view kProgressInitial = "Прогресс";
inline constexpr std::string_view kErrorTitle = "Error";
inline constexpr std::string_view kInformationTitle = "Information";
inline constexpr std::string_view kConfirmTitle = "Confirm";

// Serial port and link. The letters СОМ in these texts are Cyrillic.
inline constexpr std::string_view kNoFreePort = "Нет свободного COM-порта!";
inline constexpr std::string_view kNoLink =
    "RS232. Нет связи. Проверьте правильность соединения PC и устройства.";
inline constexpr std::string_view kInterByteTimeout = "RS232. Ошибка задержки приема внутри блока.";
inline constexpr std::string_view kExchangeError = "RS232. Ошибка обмена.";
inline constexpr std::string_view kBusy =
    "Устройство занято. Возможно, оно находится в режиме местного управления.";
inline constexpr std::string_view kOnlyOneDevice =
    "ТОЛЬКО ОДНО устройство, подключенное к СОМ-порту, должно быть включено. Это действительно "
    "так?";
inline constexpr std::string_view kLinkDeviceName = "RS232";
inline constexpr std::string_view kPortNumberMenu = "Номер СОМ-порта";
inline constexpr std::string_view kCannotSetBaudRate =
    "RS232. Не могу установить нужную скорость обмена.";
inline constexpr std::string_view kPortTypeNames[] = {"RS232", "RS422 (RS485 без эха запроса)",
                                                      "RS485 с эхом запроса"};

// Port dialogs and the access lock.
inline constexpr std::string_view kPortDialogTitle = "Выбор номера порта";
inline constexpr std::string_view kPortDialogLabel = "Выберите последовательный порт";
inline constexpr std::string_view kBaudDialogTitle = "Выбор скорости обмена СОМ-порта";
inline constexpr std::string_view kBaudDialogLabel = "Скорость обмена, бод";
inline constexpr std::string_view kPasswordDialogTitle = "Контроль доступа";
inline constexpr std::string_view kPasswordDialogLabel =
    "Указанные изменения могут быть произведены только после верного ввода пароля:";
inline constexpr std::string_view kPasswordPrompt =
    "Данная команда будет выполняться только после ввода пароля!";
inline constexpr std::string_view kWrongPassword = "Неверный пароль!";

// Device discovery and connection.
inline constexpr std::string_view kDeviceNotFound = "Не вижу МК.";
inline constexpr std::string_view kCannotConnect = "Не могу подключиться к МК...";
// The automatic search found more than one device and takes none of them; %s is their ports.
inline constexpr std::string_view kSeveralDevicesFormat =
    "Найдено несколько МК (%s). Выберите порт вручную.";

// Firmware update.
inline constexpr std::string_view kDeterminingVersion = "Определение версии МК...";
inline constexpr std::string_view kTypeMismatch = "Тип МК не совпадает с версией ПО.";
inline constexpr std::string_view kLoadingFirmware = "Загрузка прошивки...";
inline constexpr std::string_view kAddressingFault1 = "Ошибка адресации (1).";
inline constexpr std::string_view kAddressingFault2 = "Ошибка адресации (2).";
inline constexpr std::string_view kWriteFault = "Сбой при записи.";
inline constexpr std::string_view kFirmwareDone =
    "Загрузка окончена. Производится сброс настроек. Через 10 секуд отключите МК от компьютера.";
// A ".rom" file too short to hold its 7-byte trailer; %s is the file's path.
inline constexpr std::string_view kFirmwareTooShortFormat =
    "Файл %s слишком короткий для файла прошивки: в нём нет 7 байт с типом, версией и адресом.";

// Settings backup and restore.
inline constexpr std::string_view kReadingSettings = "Чтение настроек...";
inline constexpr std::string_view kSettingsSavedTo = "Настройки сохранены в файл ";
inline constexpr std::string_view kReplugQuestion =
    "Отключите МК от USB. Подождите 5 секунд, вновь подключите и через 10 секунд нажмите "
    "кнопку \"Yes\".";
inline constexpr std::string_view kSettingsVersionMismatch =
    "Версия настроек не совпадает с версией устройства!";
inline constexpr std::string_view kLayoutVersionMismatch =
    "Версия настроек не совпадает с версией прошивки!";
inline constexpr std::string_view kReadingTable = "Чтение FAT...";
inline constexpr std::string_view kWritingSettings = "Запись настроек...";
inline constexpr std::string_view kSettingsWritten = "Настройки записаны в МК";
// A restore refuses these before it writes anything: they would make it send bytes that do
// not come from the backup. "%s" is the region's entry number.
inline constexpr std::string_view kSettingsFileTooShort =
    "Файл настроек поврежден: он слишком короткий и не содержит таблицы областей. Настройки в "
    "МК не записаны.";
inline constexpr std::string_view kTooManyRegions =
    "Таблица областей настроек повреждена: в ней указано больше 14 областей. Настройки в МК не "
    "записаны.";
inline constexpr std::string_view kNoBackupRegions =
    "Таблица областей в файле настроек повреждена: в ней не указано ни одной области. Настройки "
    "в МК не записаны.";
inline constexpr std::string_view kNoDeviceRegions =
    "Таблица областей настроек в МК повреждена: в ней не указано ни одной области. Настройки в "
    "МК не записаны.";
inline constexpr std::string_view kBadBackupRegionFormat =
    "Таблица областей в файле настроек повреждена: область %s задана неверно. Настройки в МК "
    "не записаны.";
inline constexpr std::string_view kBadDeviceRegionFormat =
    "Таблица областей настроек в МК повреждена: область %s задана неверно. Настройки в МК не "
    "записаны.";
inline constexpr std::string_view kRegionBeyondFileFormat =
    "Файл настроек обрезан: область %s не помещается в файле. Настройки в МК не записаны.";
// Progress labels of the reads that check other reads: settings read again after a retry, and
// the restore's reading of what it wrote.
inline constexpr std::string_view kConfirmingSettings = "Повторное чтение настроек для проверки...";
inline constexpr std::string_view kVerifyingSettings = "Проверка записанных настроек...";
// A reply names no request, so settings data read over a line that needed a retry are read
// again and compared before they are used; these end a step whose reads of a block never
// agreed. "%s" is the block number.
inline constexpr std::string_view kBackupReadsDisagreeFormat =
    "Связь с МК ненадёжна: блок %s памяти настроек при повторных чтениях не совпадает. Файл "
    "настроек не записан.";
inline constexpr std::string_view kTableReadsDisagreeFormat =
    "Связь с МК ненадёжна: блок %s памяти настроек при повторных чтениях не совпадает. Настройки "
    "в МК не записаны.";
inline constexpr std::string_view kVerifyReadsDisagreeFormat =
    "Связь с МК ненадёжна: блок %s памяти настроек при повторных чтениях не совпадает. Записанные "
    "настройки проверить не удалось; запишите их снова.";
inline constexpr std::string_view kHeaderReadsDisagree =
    "Связь с МК ненадёжна: заголовок настроек (блок 0) при повторных чтениях не совпадает. "
    "Прошивка записана, но настройки не помечены для сброса, и МК не перезапущен; загрузите "
    "прошивку снова.";
// What a restore that reads its writing back found: a byte of a restored region that is not
// the file's, or a byte outside them that the restore did not write and that changed.
inline constexpr std::string_view kRegionMismatchFormat =
    "Проверка записи не пройдена: область %d (смещение %u, %u байт) в МК отличается от файла "
    "настроек: в блоке %u, байте %u записано 0x%02X, в файле 0x%02X.";
inline constexpr std::string_view kOutsideChangeFormat =
    "Проверка записи не пройдена: блок %u, байт %u памяти настроек изменился, хотя восстановление "
    "туда не писало: было 0x%02X, стало 0x%02X.";
// A step that expects a particular device (the one a cycle backed up) refuses another one
// before it reads or writes anything. The first "%s" is the device that answered, the second
// the one expected, each as "тип 7, версия 0x0100".
inline constexpr std::string_view kAnotherDeviceFormat =
    "На связи не тот МК: ответил МК (%s), а ожидался МК (%s). Ничего не прочитано и не "
    "записано.";
// A backup never replaces another; this many in one minute means something else is wrong.
inline constexpr std::string_view kNoFreeBackupNameFormat =
    "Не могу подобрать свободное имя для файла настроек %s.";

// Files the user names: only regular files are read, and only up to what their format can hold.
inline constexpr std::string_view kNotARegularFileFormat =
    "Не могу прочитать %s: это не обычный файл (папка, устройство или канал). Укажите файл.";
inline constexpr std::string_view kFileTooLargeFormat =
    "Файл %s слишком большой: в файле этого вида не бывает больше %s байт.";

// A backup is refused before the device is read when its file could not be written.
inline constexpr std::string_view kFolderNotWritableFormat =
    "Не могу записать файл в папку %s: %s. Настройки не считаны; укажите папку, доступную для "
    "записи.";
// The same, when the folder's disk (or the user's quota, or a limit on file sizes) leaves no
// room for the file; "%s" is the folder, then the size of the file in bytes.
inline constexpr std::string_view kFolderFullFormat =
    "Не могу записать файл в папку %s: на диске нет места для файла размером %s байт. Настройки "
    "не считаны; освободите место на диске или укажите другую папку.";

// Generic loaders.
inline constexpr std::string_view kFileNotFoundFormat = "Не могу найти файл %s.";
inline constexpr std::string_view kSwitchOnOnlyDevice = "Включите ТОЛЬКО нужное устройство...";
inline constexpr std::string_view kSwitchOnDevice = "Включите устройство...";
inline constexpr std::string_view kDeterminingController = "Определение типа микроконтроллера...";
inline constexpr std::string_view kWrongController = "В устройстве неверный микроконтроллер.";
inline constexpr std::string_view kImageTooLong = "Что-то длинновата программка-то.";
inline constexpr std::string_view kErasingDevice = "Очистка устройства...";
inline constexpr std::string_view kLoadingProgram = "Загрузка программы...";
inline constexpr std::string_view kLoadDone = "Загрузка окончена.";

// Ini file.
inline constexpr std::string_view kUnableToWriteFormat = "Unable to write to %s";

// Why the system refused to open a port: a line under the message that reports the port or
// the device as unusable.
inline constexpr std::string_view kPortPermissionDeniedFormat =
    "Нет прав на доступ к порту (%s). Добавьте пользователя в группу dialout "
    "(sudo usermod -aG dialout $USER, затем войдите в систему заново) или установите правило "
    "udev 60-corvane.rules, открывающее доступ к USB-устройству 04d8:000a.";
inline constexpr std::string_view kPortNoSuchDeviceFormat =
    "Такого устройства нет (%s). Проверьте, что МК подключён, и имя порта.";
inline constexpr std::string_view kPortBusyFormat =
    "Порт занят другой программой (%s). Закройте её и повторите.";
inline constexpr std::string_view kPortNotSerialFormat = "Это не последовательный порт (%s).";
inline constexpr std::string_view kPortOpenFailedFormat = "Система не открыла порт: %s.";

// Command-line program: its own messages, in the user's language (they go through the
// message catalogue, unlike the texts above).
inline constexpr std::string_view kCliBadPortFormat =
    TrNoop("--port %s: give COMn, a number n from 1 to 256, or the path of a serial device");
inline constexpr std::string_view kCliNoFreeNumberFormat =
    TrNoop("--port %s: every port number COM1..COM32 is in use; no number is left for this device");
inline constexpr std::string_view kCliPortUnavailableFormat = TrNoop(
    "%s cannot be opened: it does not exist, is not a serial device, or another program holds "
    "it");
inline constexpr std::string_view kCliTraceFileFormat =
    TrNoop("--trace %s: the file cannot be opened");
// --trace FILE takes only a regular file it can create or append to; "%s" or "%1" is FILE,
// "%2" the system's reason.
inline constexpr std::string_view kCliTraceNotAFileFormat = TrNoop(
    "--trace %s: not a regular file (a folder, a device such as a serial port, or a pipe); give "
    "a file to append the trace to");
inline constexpr std::string_view kCliTraceOpenFailedFormat =
    TrNoop("--trace %1: the file cannot be opened for appending: %2");
// A trace write that failed during the run (a full disk, an I/O error); the step goes on.
inline constexpr std::string_view kCliTraceWriteFailedFormat =
    TrNoop("--trace %1: %2: the trace is incomplete");
inline constexpr std::string_view kCliCancelRequested = TrNoop(
    "Cancel requested: the step stops where it next checks for Cancel. Press Ctrl+C again to quit "
    "at once.");
inline constexpr std::string_view kCliInterrupted = TrNoop("Interrupted: the port is closed.");
// The first Ctrl+C while a firmware update writes the device's flash.
inline constexpr std::string_view kCliProgrammingWarning = TrNoop(
    "Ctrl+C during the firmware update: stopping now leaves the firmware in the device "
    "incomplete, and it must then be loaded again. The update goes on and the run stops once it "
    "is done; press Ctrl+C again to stop after the page being written.");
// SIGTERM or SIGHUP ended the run; "%s" is the signal's name.
inline constexpr std::string_view kCliEndedBySignalFormat =
    TrNoop("Ended by %s: the port is closed.");
// Standard output could no longer be written (a closed pipe, a full disk).
inline constexpr std::string_view kCliOutputLost = TrNoop(
    "Standard output went away: the step runs to its end or stops where it safely can; the exit "
    "status will be 4.");
inline constexpr std::string_view kCliWaitExpiredFormat =
    TrNoop("The bootloader did not answer within %s s (--wait); nothing was changed.");
// backup and restore on the command line.
inline constexpr std::string_view kCliNoSuchFolderFormat = TrNoop("--dir %s: no such folder");
inline constexpr std::string_view kCliNotAFileFormat =
    TrNoop("%s is a folder, not a settings file");
inline constexpr std::string_view kCliYesNoPrompt = TrNoop(" (y/N) ");
inline constexpr std::string_view kCliNotConfirmed =
    TrNoop("Not confirmed: the device was not touched.");
inline constexpr std::string_view kCliNoTerminalToAsk = TrNoop(
    "No terminal to answer on: taken as No, the device was not touched. Replug the device, then "
    "run restore again with --yes.");
// load-a and load-b on the command line.
inline constexpr std::string_view kCliLoaderNeedsPortFormat =
    TrNoop("%s needs --port PORT: devices with this loader are not searched for");
// The device a single-device command works on (--device LOCATION). Each is followed by the
// devices attached, a line each: "  LOCATION  COMn".
inline constexpr std::string_view kCliSeveralDevices = TrNoop(
    "several devices are attached; the command touches none of them. Choose one with --device "
    "LOCATION (or --port PORT), or run on all of them with --all where the command has it:");
// "%s": the location asked for.
inline constexpr std::string_view kCliNoSuchLocationFormat =
    TrNoop("--device %s: no device is plugged in there. Devices attached:");
inline constexpr std::string_view kCliNoDeviceAttached = TrNoop("  (none)");
inline constexpr std::string_view kCliDeviceWithPortOrAll = TrNoop(
    "--device chooses one device by where it is plugged in; it cannot be used with --port or "
    "--all");
inline constexpr std::string_view kCliLoaderCheckNeedsBoth =
    TrNoop("load-b: give both --type and --revision to check the device, or neither");

}  // namespace corvane::text
