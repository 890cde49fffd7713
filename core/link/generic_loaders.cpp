// The two generic firmware loaders of the link library, for devices of the family whose
// bootloaders answer on addresses 240 (A) and 241 (B). No window of the program calls them;
// the command-line program does.
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "base/errors.h"
#include "base/format.h"
#include "base/gauge_percent.h"
#include "base/host.h"
#include "base/scope_exit.h"
#include "base/texts.h"
#include "link/generic_loaders.h"
#include "link/tsl_rs.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace corvane {
namespace {

constexpr uint8_t kAddressA = 240;

constexpr uint8_t kAddressB = 241;

constexpr uint8_t kCmdIdentify = 1;
constexpr uint8_t kCmdEraseDevice = 2;
constexpr uint8_t kCmdFinish = 6;
constexpr uint8_t kCmdDataPacket = 10;
constexpr uint8_t kCmdProgramBlock = 20;

constexpr uint16_t kIdentifyTimeout = 100;
constexpr uint16_t kEraseTimeout = 4000;
constexpr uint16_t kPacketTimeout = 500;
constexpr uint16_t kProgramTimeoutA = 1000;
constexpr uint16_t kProgramTimeoutB = 800;
constexpr uint16_t kFinishTimeout = 100;
constexpr uint32_t kEraseSettleMs = 1000;

constexpr double kReferenceClock = 7372800.0;
constexpr double kReferenceRate = 4800.0;
constexpr int32_t kRateB = 115200;

struct Geometry {
  uint16_t typeCode;
  size_t blockSize;
  size_t packetSize;
  size_t maxImageSize;
};

constexpr Geometry kGeometryA[] = {
    {663, 256, 128, 126976}, {664, 256, 128, 258048}, {916, 128, 128, 15360},
    {1172, 128, 128, 15360}, {2195, 64, 64, 7168},    {7829, 128, 128, 31744},
};

constexpr uint16_t kTypeB = 65;
constexpr size_t kBlockSizeB = 1536;
constexpr size_t kPacketSizeB = 128;
constexpr uint32_t kBlockAddressStepB = 1024;
constexpr size_t kKeptBytesB = 6;
// What the identify replies carry that the loaders read: A's a byte and its type word; B's
// type word, three bytes (the revision in the third's high half), a byte and its kept bytes.
constexpr int32_t kIdentifyReplyBytesA = 3;
constexpr int32_t kIdentifyReplyBytesB = 6 + kKeptBytesB;

std::optional<Geometry> GeometryOfA(uint16_t typeCode) {
  for (const Geometry& g : kGeometryA) {
    if (g.typeCode == typeCode) return g;
  }
  return std::nullopt;
}

bool FileExists(const std::string& fileName) {
  std::error_code ec;
  const auto path = PathFromUtf8(fileName);
  return std::filesystem::exists(path, ec) && !std::filesystem::is_directory(path, ec);
}

// The rate for a loader A device clocked at `clockFrequency` Hz, halves to the even
// neighbour; nullopt for a frequency that gives no rate a port could take.
std::optional<int32_t> RateForClock(double clockFrequency) {
  const double rate = std::nearbyint(clockFrequency * kReferenceRate / kReferenceClock);
  if (!std::isfinite(rate) || rate < 1 || rate > std::numeric_limits<int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int32_t>(rate);
}

// What a loader must put back on every way out once it has begun: the baud rate and the
// reply budget it found.
auto RestoreOnExit(TSL_RS& link, int32_t baudRate, uint16_t replyTimeout) {
  return ScopeExit([&link, baudRate, replyTimeout] {
    link.SetBaudRate(baudRate);
    link.ReplyTimeout = replyTimeout;
  });
}

// The one progress window of a loader run, with the labels both loaders show.
std::unique_ptr<ProgressWindow> ShowLoaderProgress(Host& host, uint8_t portType) {
  auto progress = host.CreateProgress();
  progress->SetCancelVisible(true);
  progress->SetLabel(std::string(portType == TSL_RS::kRS485Echo ? text::kSwitchOnOnlyDevice
                                                                : text::kSwitchOnDevice));
  progress->SetGaugeVisible(false);
  return progress;
}

// Asks the loader at `loader` who it is until it answers; false when the user cancels first.
bool AwaitLoader(TSL_RS& link, uint8_t loader, int32_t replyBytes, Host& host,
                 ProgressWindow& progress) {
  link.ReplyTimeout = kIdentifyTimeout;
  for (;;) {
    try {
      link.BeginRequest(loader, kCmdIdentify);
      link.ExpectReplyPayload(replyBytes);
      link.Transact();
      return true;
    } catch (const Error&) {
      host.ProcessMessages();
      if (progress.Cancelled()) return false;
    }
  }
}

// Sends one block in packets of `packetSize` bytes, then has the loader program it at
// `address`.
void SendBlock(TSL_RS& link, uint8_t loader, std::span<const uint8_t> block, size_t packetSize,
               uint32_t address, uint16_t programTimeout) {
  for (size_t p = 0; p < block.size() / packetSize; ++p) {
    link.ReplyTimeout = kPacketTimeout;
    link.BeginRequest(loader, kCmdDataPacket);
    link.PutByte(static_cast<uint8_t>(p));
    for (const uint8_t byte : block.subspan(p * packetSize, packetSize)) link.PutByte(byte);
    link.Transact();
  }
  link.ReplyTimeout = programTimeout;
  link.BeginRequest(loader, kCmdProgramBlock);
  link.PutWord(static_cast<uint16_t>(address));
  link.PutByte(static_cast<uint8_t>(address >> 16));
  link.Transact();
}

// The image a loader works on: the bytes given, or the named file read now. nullopt after
// showing why there is none (`outcome` says which).
std::optional<std::vector<uint8_t>> TakeImage(Host& host, const LoaderImage& image,
                                              LoaderOutcome& outcome) {
  if (image.bytes) return image.bytes;
  if (!FileExists(image.fileName)) {
    host.ShowError(FormatText(text::kFileNotFoundFormat, image.fileName));
    outcome = LoaderOutcome::FileNotFound;
    return std::nullopt;
  }
  try {
    return ReadWholeFile(PathFromUtf8(image.fileName), kMaxLoaderFileSize);
  } catch (const Error& e) {
    host.ShowError(e.what());
    outcome = LoaderOutcome::FileUnreadable;
    return std::nullopt;
  }
}

bool NoImageGiven(const LoaderImage& image) {
  return !image.bytes && image.fileName.empty();
}

// Shows `text` and hands back `outcome`.
LoaderOutcome Fail(Host& host, const std::string& text, LoaderOutcome outcome) {
  host.ShowError(text);
  return outcome;
}

}  // namespace

LoaderOutcome RunLoaderA(TSL_RS& link, const LoaderImage& source, bool checkType,
                         double clockFrequency, uint16_t expectedType,
                         const LoaderAnswered& answered) {
  Host& host = link.Services().host;
  link.SetActive(true);
  const int32_t previousRate = link.BaudRate;
  const uint16_t previousTimeout = link.ReplyTimeout;
  const auto rate = RateForClock(clockFrequency);
  if (rate) link.SetBaudRate(*rate);
  if (!rate || link.BaudRate != *rate) {
    link.SetBaudRate(previousRate);
    return Fail(host, std::string(text::kCannotSetBaudRate), LoaderOutcome::BadBaudRate);
  }
  if (NoImageGiven(source)) {
    link.SetBaudRate(previousRate);
    return LoaderOutcome::NoFile;
  }
  LoaderOutcome failure = LoaderOutcome::FileUnreadable;
  std::optional<std::vector<uint8_t>> taken = TakeImage(host, source, failure);
  if (!taken) {
    link.SetBaudRate(previousRate);
    return failure;
  }
  const std::vector<uint8_t>& image = *taken;

  // From here on the destructors free the progress window and the image and put the rate and
  // the reply budget back, on every way out.
  const auto restore = RestoreOnExit(link, previousRate, previousTimeout);
  const auto progress = ShowLoaderProgress(host, link.PortType);

  if (!AwaitLoader(link, kAddressA, kIdentifyReplyBytesA, host, *progress))
    return LoaderOutcome::Cancelled;
  if (answered) answered();
  progress->SetLabel(std::string(text::kDeterminingController));
  link.GetByte();
  const uint16_t typeCode = link.GetWord();
  if (checkType && typeCode != expectedType) {
    return Fail(host, std::string(text::kWrongController), LoaderOutcome::WrongController);
  }
  const auto geometry = GeometryOfA(typeCode);
  if (!geometry) {
    return Fail(host, std::string(text::kWrongController), LoaderOutcome::WrongController);
  }
  if (image.size() > geometry->maxImageSize) {
    return Fail(host, std::string(text::kImageTooLong), LoaderOutcome::ImageTooLong);
  }

  progress->SetLabel(std::string(text::kErasingDevice));
  link.ReplyTimeout = kEraseTimeout;
  try {
    link.SendCommand(kAddressA, kCmdEraseDevice);
  } catch (const Error& e) {
    return Fail(host, e.what(), LoaderOutcome::LinkFailed);
  }
  link.Services().clock.SleepMs(kEraseSettleMs);

  progress->SetLabel(std::string(text::kLoadingProgram));
  progress->SetGaugeVisible(true);
  const size_t blocks = image.size() / geometry->blockSize;
  try {
    for (size_t k = 1; k <= blocks; ++k) {
      if (progress->Cancelled()) return LoaderOutcome::Cancelled;
      const auto address = static_cast<uint32_t>((k - 1) * geometry->blockSize);
      SendBlock(link, kAddressA, std::span(image).subspan(address, geometry->blockSize),
                geometry->packetSize, address, kProgramTimeoutA);
      progress->SetGaugeValue(GaugePercent(static_cast<int>(k), static_cast<int>(blocks)));
    }
    link.ReplyTimeout = kFinishTimeout;
    link.SendCommand(kAddressA, kCmdFinish);
  } catch (const Error& e) {
    return Fail(host, e.what(), LoaderOutcome::LinkFailed);
  }
  host.ShowInfo(std::string(text::kLoadDone));
  return LoaderOutcome::Done;
}

LoaderOutcome RunLoaderB(TSL_RS& link, const LoaderImage& source, bool checkType,
                         uint16_t expectedType, uint8_t expectedRevision,
                         const LoaderAnswered& answered) {
  Host& host = link.Services().host;
  if (NoImageGiven(source)) return LoaderOutcome::NoFile;
  if (!source.bytes && !FileExists(source.fileName)) {
    return Fail(host, FormatText(text::kFileNotFoundFormat, source.fileName),
                LoaderOutcome::FileNotFound);
  }
  const auto restore = RestoreOnExit(link, link.BaudRate, link.ReplyTimeout);
  link.SetBaudRate(kRateB);
  LoaderOutcome failure = LoaderOutcome::FileUnreadable;
  std::optional<std::vector<uint8_t>> taken = TakeImage(host, source, failure);
  if (!taken) return failure;
  std::vector<uint8_t>& image = *taken;
  const auto progress = ShowLoaderProgress(host, link.PortType);

  if (!AwaitLoader(link, kAddressB, kIdentifyReplyBytesB, host, *progress))
    return LoaderOutcome::Cancelled;
  if (answered) answered();
  progress->SetLabel(std::string(text::kDeterminingController));
  const uint16_t typeCode = link.GetWord();
  link.GetByte();
  link.GetByte();
  const uint8_t revision = link.GetByte() / 16;
  link.GetByte();
  uint8_t kept[kKeptBytesB];
  for (uint8_t& b : kept) b = link.GetByte();
  if (checkType && (typeCode != expectedType || revision != expectedRevision)) {
    return Fail(host, std::string(text::kWrongController), LoaderOutcome::WrongController);
  }
  if (checkType && typeCode != kTypeB) {
    return Fail(host, std::string(text::kWrongController), LoaderOutcome::WrongController);
  }
  // The device's own first bytes (its reset vector) stay; an image shorter than that has only
  // its own bytes replaced.
  for (size_t i = 0; i < kKeptBytesB && i < image.size(); ++i) image[i] = kept[i];

  progress->SetLabel(std::string(text::kLoadingProgram));
  progress->SetGaugeVisible(true);
  const size_t blocks = image.size() / kBlockSizeB;
  try {
    for (size_t k = 1; k <= blocks; ++k) {
      if (progress->Cancelled()) return LoaderOutcome::Cancelled;
      // The second block is the device's own; it is taken from the image but not sent.
      if (k == 2) continue;
      SendBlock(link, kAddressB, std::span(image).subspan((k - 1) * kBlockSizeB, kBlockSizeB),
                kPacketSizeB, static_cast<uint32_t>((k - 1) * kBlockAddressStepB),
                kProgramTimeoutB);
      progress->SetGaugeValue(GaugePercent(static_cast<int>(k), static_cast<int>(blocks)));
    }
  } catch (const Error& e) {
    return Fail(host, e.what(), LoaderOutcome::LinkFailed);
  }
  link.ReplyTimeout = kFinishTimeout;
  try {
    link.SendCommand(kAddressB, kCmdFinish);
  } catch (const Error&) {
    // The device may already be restarting into the new program.
  }
  host.ShowInfo(std::string(text::kLoadDone));
  return LoaderOutcome::Done;
}

void TSL_RS::LoadFirmwareA(const std::string& fileName, bool checkType, double clockFrequency,
                           uint16_t expectedType) {
  RunLoaderA(*this, LoaderImage{fileName, std::nullopt}, checkType, clockFrequency, expectedType);
}

void TSL_RS::LoadFirmwareB(const std::string& fileName, bool checkType, uint16_t expectedType,
                           uint8_t expectedRevision) {
  RunLoaderB(*this, LoaderImage{fileName, std::nullopt}, checkType, expectedType, expectedRevision);
}

}  // namespace corvane
