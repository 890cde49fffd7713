#pragma once

// What the command line says around the service cycle: which step runs, what state a failure
// leaves the device in and what to do next. "%s" stands for a file's full path.
#include <string_view>

namespace corvane::cli::cli_text {

inline constexpr std::string_view kCycleBackupStep = "Шаг 1 из 4: сохранение настроек МК";
inline constexpr std::string_view kCycleFlashStep = "Шаг 2 из 4: загрузка прошивки";
inline constexpr std::string_view kCycleWaitStep = "Шаг 3 из 4: ожидание перезапуска МК";
inline constexpr std::string_view kCycleRestoreStep = "Шаг 4 из 4: запись и проверка настроек";

inline constexpr std::string_view kCycleBackupFailed =
    "Цикл остановлен на шаге 1 (сохранение настроек): МК не изменён. Устраните причину и "
    "запустите цикл снова.";
inline constexpr std::string_view kCycleFlashNothingWrittenFormat =
    "Цикл остановлен на шаге 2 (загрузка прошивки): прошивка не записывалась, МК не изменён. "
    "Копия настроек: %s. Устраните причину и запустите цикл снова.";
inline constexpr std::string_view kCycleFlashFailedFormat =
    "Цикл остановлен на шаге 2 (загрузка прошивки): прошивка в МК неполная, настройки ещё не "
    "записаны. Копия настроек: %s. Загрузите прошивку снова (corvane-cli flash ФАЙЛ.rom), затем "
    "запишите настройки: corvane-cli restore %s";
inline constexpr std::string_view kCycleWaitCancelledFormat =
    "Цикл остановлен на шаге 3 (ожидание перезапуска МК): прошивка загружена, настройки ещё не "
    "записаны. Когда МК снова на связи, запишите их: corvane-cli restore %s";
inline constexpr std::string_view kCycleLayoutRefusedFormat =
    "Цикл остановлен на шаге 4: у новой прошивки другая раскладка настроек, поэтому сохранённые "
    "настройки к ней не подходят и не записаны. Прошивка загружена; копия настроек сохранена: %s";
inline constexpr std::string_view kCycleRestoreFailedFormat =
    "Цикл остановлен на шаге 4 (запись настроек): прошивка загружена, настройки в МК записаны не "
    "полностью или не так, как в копии. Запишите их снова: corvane-cli restore %s";
inline constexpr std::string_view kCycleRestoreNothingWrittenFormat =
    "Цикл остановлен на шаге 4 (запись настроек): прошивка загружена, настройки не записаны. "
    "Когда причина устранена, запишите их: corvane-cli restore %s";
inline constexpr std::string_view kCycleAnotherDeviceFormat =
    "Цикл остановлен на шаге 4: после перезапуска на связи другой МК, настройки в него не "
    "записаны. В прежний МК прошивка загружена; копия его настроек: %s. Подключите тот МК и "
    "запишите их: corvane-cli restore %s";
// What the restore of the cycle ends with when the backup file is no longer what it saved.
inline constexpr std::string_view kBackupFileChangedFormat =
    "Файл копии настроек %s изменился или пропал после сохранения: настройки из него не "
    "записаны.";
// The backup file is no longer what the cycle saved (first "%s"); the saved bytes were written
// again under a new name (second "%s", also in the command).
inline constexpr std::string_view kCycleBackupChangedFormat =
    "Цикл остановлен на шаге 4: файл копии настроек %s изменился или пропал после сохранения, "
    "настройки из него не записаны. Прошивка загружена. Сохранённые циклом настройки записаны "
    "заново в %s; запишите их: corvane-cli restore %s";
// The backup file is no longer what the cycle saved, and the saved bytes could not be written
// again either ("%s": the file, then the reason).
inline constexpr std::string_view kCycleBackupLostFormat =
    "Цикл остановлен на шаге 4: файл копии настроек %s изменился или пропал после сохранения, "
    "настройки не записаны, а записать их копию заново не удалось: %s";
// A single step that ended with the device half written says so under its own message.
inline constexpr std::string_view kFirmwareIncomplete =
    "Прошивка в МК неполная: загрузите её снова (corvane-cli flash ФАЙЛ.rom).";
inline constexpr std::string_view kSettingsIncomplete =
    "Настройки в МК записаны не полностью или не так, как в файле: запишите их снова.";
inline constexpr std::string_view kCycleDoneFormat =
    "Цикл завершён: прошивка загружена, настройки записаны и проверены. Копия настроек: %s";
inline constexpr std::string_view kCycleDoneUnverifiedFormat =
    "Цикл завершён: прошивка загружена, настройки записаны (без проверки). Копия настроек: %s";

inline constexpr std::string_view kWaitingForTurn =
    "Ожидание очереди: другой МК сейчас перезапускается после загрузки прошивки";
inline constexpr std::string_view kWaitingForLeave =
    "Ожидание перезапуска МК: если он не перезапускается сам, отключите его от USB";
inline constexpr std::string_view kWaitingForReturn =
    "МК отключён. Подключите его снова (или перезапустите)";

inline constexpr std::string_view kBackupFullPath = "Полный путь к файлу: ";

// --all: how many devices the search found (the count and their ports follow), and where each
// device's log is (the path follows).
inline constexpr std::string_view kDevicesFound = "Найдено МК: ";
inline constexpr std::string_view kDeviceLogs = "Журналы устройств: ";
inline constexpr std::string_view kNoDeviceForAll =
    "Устройств USB 04d8:000a не найдено. Подключите МК; на Linux их ищут в /sys/class/tty, на "
    "Windows — в реестре (Enum\\USB\\Vid_04d8&Pid_000a).";

inline constexpr std::string_view kNoPortsFound =
    "Последовательные порты не найдены (COM1..COM32). Подключите МК; на Linux порты "
    "смотрите в /dev/ttyACM* и /dev/ttyUSB* (и права группы dialout), на Windows — в "
    "Диспетчере устройств, раздел «Порты (COM и LPT)».";
inline constexpr std::string_view kNoDeviceListed =
    "Устройств USB 04d8:000a не найдено. Подключите МК; на Linux их ищут в /sys/class/tty, на "
    "Windows — в реестре (Enum\\USB\\Vid_04d8&Pid_000a). Порт можно указать и так: --port.";

}  // namespace corvane::cli::cli_text
