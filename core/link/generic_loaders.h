#pragma once

// The generic firmware loaders as functions that say how they ended. TSL_RS::LoadFirmwareA and
// LoadFirmwareB are these with the outcome dropped.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class TSL_RS;

// How a loader run ended. Every failure has been shown with ShowError before it is returned;
// Done follows the closing "Загрузка завершена." message.
enum class LoaderOutcome {
  Done,
  Cancelled,        // the person cancelled the wait or the load
  NoFile,           // no file name was given: nothing was done
  BadBaudRate,      // loader A: the clock gives no rate the port takes
  FileNotFound,     // the file does not exist
  FileUnreadable,   // the file could not be read
  WrongController,  // the device's type (or revision) is not the one asked for or known
  ImageTooLong,     // loader A: the image does not fit the device
  LinkFailed,       // an exchange failed after the device had answered
};

// Where a loader takes its image from: the named file, read at the designed point; or, when
// `bytes` is set, the image the caller has already read and checked (the file is then not
// touched, and `fileName` only names it).
struct LoaderImage {
  std::string fileName;
  std::optional<std::vector<uint8_t>> bytes;
};

// Called once, the moment the device's loader first answers (before the type is checked).
using LoaderAnswered = std::function<void()>;

LoaderOutcome RunLoaderA(TSL_RS& link, const LoaderImage& image, bool checkType,
                         double clockFrequency, uint16_t expectedType,
                         const LoaderAnswered& answered = {});
LoaderOutcome RunLoaderB(TSL_RS& link, const LoaderImage& image, bool checkType,
                         uint16_t expectedType, uint8_t expectedRevision,
                         const LoaderAnswered& answered = {});

}  // namespace corvane
