/*
 * Picks a Russian sentence by the kind of failure and puts the system's own text into it.
 */
#include "cli/open_failure_advice.h"

#include <string_view>

#include "base/format.h"

namespace corvane::cli {
namespace {

// This text and the four below hold exactly one %s each, because OpenFailureAdvice passes a single
// argument to whichever it picks.
constexpr std::string_view kPermissionDenied =
    "Нет прав на доступ к порту (%s). Добавьте пользователя в группу dialout "
    "(sudo usermod -aG dialout $USER, затем войдите в систему заново) или установите правило "
    "udev 60-corvane.rules, открывающее доступ к USB-устройству 04d8:000a.";
constexpr std::string_view kNoSuchDevice =
    "Такого устройства нет (%s). Проверьте, что МК подключён, и имя порта.";
constexpr std::string_view kBusy = "Порт занят другой программой (%s). Закройте её и повторите.";
constexpr std::string_view kNotASerialPort = "Это не последовательный порт (%s).";
constexpr std::string_view kOther = "Система не открыла порт: %s.";

}  // namespace

std::string OpenFailureAdvice(const OpenFailure& failure) {
  // With no text from the system the person sees "(?)" instead of empty brackets.
  const std::string reason = failure.systemText.empty() ? std::string("?") : failure.systemText;
  switch (failure.kind) {
    case OpenFailureKind::PermissionDenied:
      return FormatText(kPermissionDenied, reason);
    case OpenFailureKind::NoSuchDevice:
      return FormatText(kNoSuchDevice, reason);
    case OpenFailureKind::Busy:
      return FormatText(kBusy, reason);
    case OpenFailureKind::NotASerialPort:
      return FormatText(kNotASerialPort, reason);
    // Leaves the switch rather than returning, so that a kind without a case of its own also ends
    // in the general text below.
    case OpenFailureKind::Other:
      break;
  }
  return FormatText(kOther, reason);
}

}  // namespace corvane::cli
