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
inline constexpr std::string_view kCycleFlashFailedFormat =
    "Цикл остановлен на шаге 2 (загрузка прошивки): прошивка в МК могла остаться неполной, "
    "настройки ещё не записаны. Копия настроек: %s. Загрузите прошивку снова "
    "(corvane-cli flash ФАЙЛ.rom), затем запишите настройки: corvane-cli restore %s";
inline constexpr std::string_view kCycleWaitCancelledFormat =
    "Цикл остановлен на шаге 3 (ожидание перезапуска МК): прошивка загружена, настройки ещё не "
    "записаны. Когда МК снова на связи, запишите их: corvane-cli restore %s";
inline constexpr std::string_view kCycleLayoutRefusedFormat =
    "Цикл остановлен на шаге 4: у новой прошивки другая раскладка настроек, поэтому сохранённые "
    "настройки к ней не подходят и не записаны. Прошивка загружена; копия настроек сохранена: %s";
inline constexpr std::string_view kCycleRestoreFailedFormat =
    "Цикл остановлен на шаге 4 (запись настроек): прошивка загружена, настройки в МК могут быть "
    "записаны не полностью. Запишите их снова: corvane-cli restore %s";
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
