#include "boot/firmware_update.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/gauge_percent.h"
#include "base/host.h"
#include "base/texts.h"
#include "boot/bootloader_commands.h"
#include "boot/firmware_image.h"
#include "boot/input_file.h"
#include "boot/step_opening.h"
#include "link/link_error.h"
#include "link/tsl_rs.h"
#include "platform/clock.h"

namespace corvane {
namespace {

constexpr int kCommandAttempts = 3;
constexpr uint32_t kAttemptPauseMs = 50;
// Bytes of settings block 0 that the closing steps read and store back, and where in them
// the mark that makes the new firmware reset its settings goes.
constexpr size_t kSettingsHeaderSize = 20;
constexpr size_t kResetMarkOffset = 16;
constexpr std::array<uint8_t, 4> kResetMark = {0x00, 0x55, 0xFF, 0xAA};

// Runs `command` up to three times, 50 ms apart. The last failure's text is shown; false then.
template <typename Command>
bool WithAttempts(StepContext& context, Command command) {
  for (int attempt = 1;; ++attempt) {
    try {
      command();
      return true;
    } catch (const LinkError& error) {
      if (attempt == kCommandAttempts) {
        context.host.ShowError(error.what());
        return false;
      }
    }
    context.clock.SleepMs(kAttemptPauseMs);
  }
}

// Loads the 64 chunks of one row and programs it. False after showing the failure.
bool ProgramRow(StepContext& context, const FirmwareImage& image, size_t page, size_t row) {
  TSL_RS& link = context.link;
  const std::span<const uint8_t, FlashRowSize> bytes = image.Row(page, row);
  for (uint32_t chunk = 0; chunk < ChunksPerRow; ++chunk) {
    link.ReplyTimeout = kLoadChunkReplyTimeout;
    try {
      SendLoadChunk(link, static_cast<uint8_t>(chunk),
                    bytes.subspan(chunk * ChunkSize).first<ChunkSize>());
    } catch (const LinkError& error) {
      // A lost chunk leaves the row buffer in an unknown state: the update stops here.
      context.host.ShowError(error.what());
      return false;
    }
  }
  link.ReplyTimeout = kProgramRowReplyTimeout;
  // The chunks stay in the device's row buffer, so a retry sends only the program command.
  return WithAttempts(context, [&] { SendProgramRow(link, image.RowAddress(page, row)); });
}

// Marks the settings header for a reset and restarts the device. False after showing the
// failure of one of its first four commands.
bool EndSequence(StepContext& context) {
  TSL_RS& link = context.link;
  link.ReplyTimeout = kEndSequenceReplyTimeout;
  try {
    SendReadBlock(link, 0);
    std::array<uint8_t, kSettingsHeaderSize> header{};
    for (auto& b : header) b = link.GetByte();
    std::copy(kResetMark.begin(), kResetMark.end(), header.begin() + kResetMarkOffset);
    SendPutBuffer(link, 0, header);
    SendStoreRegion(link, 0, static_cast<uint16_t>(header.size()));
  } catch (const LinkError& error) {
    context.host.ShowError(error.what());
    return false;
  }
  SendReset(link);
  return true;
}

}  // namespace

StepResult RunFirmwareUpdate(StepContext& context, const InputFileSource& chooseFile) {
  // The opening outlives everything declared below: the image is freed before the window
  // and the port.
  StepOpening opening = OpenStep(context);
  if (!opening.device) return opening.result;
  OpenedDevice& device = *opening.device;

  TSL_RS& link = context.link;
  Host& host = context.host;
  ProgressWindow& progress = device.Progress();
  progress.SetLabel("");
  host.ProcessMessages();

  std::optional<InputFile> file = chooseFile();
  if (!file) return opening.Ended(StepOutcome::Cancelled);
  const FirmwareImage image = ReadFirmwareImage(std::move(*file));

  progress.SetLabel(std::string(text::kDeterminingVersion));
  const RomTrailer& trailer = image.Trailer();
  if (device.Identity().type != trailer.ImageType ||
      device.Identity().version != trailer.ImageVersion) {
    host.ShowError(std::string(text::kTypeMismatch));
    return opening.Ended(StepOutcome::Failed);
  }

  progress.SetLabel(std::string(text::kLoadingFirmware));
  progress.SetGaugeValue(0);
  progress.SetGaugeVisible(true);
  progress.SetCancelVisible(false);

  const size_t pages = image.PageCount();
  for (size_t page = 0; page < pages; ++page) {
    if (progress.Cancelled()) return opening.Ended(StepOutcome::Cancelled);
    link.ReplyTimeout = kEraseReplyTimeout;
    if (!WithAttempts(context, [&] { SendErasePage(link, image.PageAddress(page)); })) {
      return opening.Ended(StepOutcome::Failed);
    }
    // Every row of the page sets the same value: the gauge moves once a page.
    const int gauge = GaugePercent(static_cast<int>(page + 1), static_cast<int>(pages));
    for (size_t row = 0; row < RowsPerPage; ++row) {
      if (!ProgramRow(context, image, page, row)) return opening.Ended(StepOutcome::Failed);
      progress.SetGaugeValue(gauge);
    }
  }

  if (!EndSequence(context)) return opening.Ended(StepOutcome::Failed);
  // Shown while the progress window is still up and the port still open.
  host.ShowInfo(std::string(text::kFirmwareDone));
  return opening.Ended(StepOutcome::Completed);
}

}  // namespace corvane
