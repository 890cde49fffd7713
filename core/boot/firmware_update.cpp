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
#include "boot/confirmed_reads.h"
#include "boot/firmware_image.h"
#include "boot/flash_plan.h"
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

// Runs `command` up to three times, 50 ms apart. The last failure's text, or nullopt.
template <typename Command>
std::optional<std::string> WithAttempts(StepContext& context, Command command) {
  for (int attempt = 1;; ++attempt) {
    try {
      command();
      return std::nullopt;
    } catch (const LinkError& error) {
      if (attempt == kCommandAttempts) return error.what();
    }
    context.clock.SleepMs(kAttemptPauseMs);
  }
}

// Loads the 64 chunks of one row and programs it. The failure's text, or nullopt.
std::optional<std::string> ProgramRow(StepContext& context, const FirmwareImage& image, size_t page,
                                      size_t row) {
  TSL_RS& link = context.link;
  const std::span<const uint8_t, FlashRowSize> bytes = image.Row(page, row);
  for (uint32_t chunk = 0; chunk < ChunksPerRow; ++chunk) {
    link.ReplyTimeout = kLoadChunkReplyTimeout;
    try {
      SendLoadChunk(link, static_cast<uint8_t>(chunk),
                    bytes.subspan(chunk * ChunkSize).first<ChunkSize>());
    } catch (const LinkError& error) {
      // A lost chunk leaves the row buffer in an unknown state: the update stops here.
      return error.what();
    }
  }
  link.ReplyTimeout = kProgramRowReplyTimeout;
  // The chunks stay in the device's row buffer, so a retry sends only the program command.
  return WithAttempts(context, [&] { SendProgramRow(link, image.RowAddress(page, row)); });
}

// Marks the settings header for a reset and restarts the device. The failure's text of one of
// its first four commands, or nullopt. `irregularitiesBefore`: the link's irregularities when the
// device answered; after any irregularity the header is read twice, since a late answer to
// another request could stand in for it and its bytes 0 to 15 are stored back as read.
std::optional<std::string> EndSequence(StepContext& context, uint64_t irregularitiesBefore) {
  TSL_RS& link = context.link;
  link.ReplyTimeout = kEndSequenceReplyTimeout;
  try {
    std::array<uint8_t, kSettingsHeaderSize> header{};
    if (ReadBlocksConfirmed(link, 0, header.size(), header, irregularitiesBefore, {},
                            EarlierIrregularity::ConfirmAll)) {
      return std::string(text::kHeaderReadsDisagree);
    }
    std::copy(kResetMark.begin(), kResetMark.end(), header.begin() + kResetMarkOffset);
    SendPutBuffer(link, 0, header);
    SendStoreRegion(link, 0, static_cast<uint16_t>(header.size()));
  } catch (const LinkError& error) {
    return error.what();
  }
  SendReset(link);
  return std::nullopt;
}

}  // namespace

StepResult RunFirmwareUpdate(StepContext& context, const InputFileSource& chooseFile,
                             const UpdateOptions& options) {
  // The opening outlives everything declared below: the image is freed before the window
  // and the port.
  StepOpening opening = OpenStep(context);
  if (!opening.device) return opening.result;
  OpenedDevice& device = *opening.device;

  TSL_RS& link = context.link;
  Host& host = context.host;
  const uint64_t irregularitiesBefore = link.Irregularities();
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
    StepResult refused = opening.Failed(std::string(text::kTypeMismatch));
    RefusalValues values;
    values.kind = RefusalValues::Kind::ImageForOtherDevice;
    values.file = {trailer.ImageType, trailer.ImageVersion};
    values.device = device.Identity();
    refused.refusal = values;
    return refused;
  }

  const FlashPlan plan = PlanFirmwareUpdate(image);
  if (options.planOnly) {
    StepResult planned = opening.Ended(StepOutcome::Completed);
    planned.plan = StepPlan{plan, {}};
    return planned;
  }

  progress.SetLabel(std::string(text::kLoadingFirmware));
  progress.SetGaugeValue(0);
  progress.SetGaugeVisible(true);
  progress.SetCancelVisible(false);

  const size_t pages = plan.pages;
  for (size_t page = 0; page < pages; ++page) {
    if (progress.Cancelled()) return opening.Ended(StepOutcome::Cancelled);
    // From the first erase on, only a whole update leaves a working device.
    context.failureSoFar = FailureReason::FirmwareIncomplete;
    link.ReplyTimeout = kEraseReplyTimeout;
    if (auto failure =
            WithAttempts(context, [&] { SendErasePage(link, image.PageAddress(page)); })) {
      return opening.Failed(*failure);
    }
    // Every row of the page sets the same value: the gauge moves once a page.
    const int gauge = GaugePercent(static_cast<int>(page + 1), static_cast<int>(pages));
    for (size_t row = 0; row < RowsPerPage; ++row) {
      if (auto failure = ProgramRow(context, image, page, row)) return opening.Failed(*failure);
      progress.SetGaugeValue(gauge);
    }
  }

  // Without its closing steps the new firmware starts on settings it does not expect.
  context.failureSoFar = FailureReason::FirmwareIncomplete;
  if (auto failure = EndSequence(context, irregularitiesBefore)) return opening.Failed(*failure);
  // Shown while the progress window is still up and the port still open.
  return opening.Completed(std::string(text::kFirmwareDone));
}

}  // namespace corvane
