/*
 * Turns raw request bytes into the replies of an emulated device, with faults injected on the way.
 * Receive collects chunks in pending_, cuts them into frames by their length byte and hands each
 * to HandleFrame, which checks it, asks faults_ for a fault, lets model_ execute the command and
 * wraps the result with BuildReply. Delays, pauses and hangups are only fields of SimOutput, for
 * the caller to carry out. Time comes in as nowUs, which must not run backwards, since the stale
 * check subtracts unsigned values.
 */
#include "device/sim_device.h"

#include <algorithm>
#include <numeric>
#include <string>

#include "device/sample_settings.h"

namespace corvane::sim {
namespace {

// Length byte, address, two word bytes, command and checksum: a frame with no payload.
// HandleFrame's payload size would wrap below zero for anything shorter.
constexpr size_t kMinimumLength = 6;
constexpr size_t kCommandIndex = 4;

// Gives the byte that brings the sum of the whole frame to 0 modulo 256: 06 01 01 00 07 adds up to
// 0x0F, so the checksum is 0xF1. A sum of 0 gives 0x100, which the cast turns into 0.
uint8_t ChecksumOf(std::span<const uint8_t> bytes) {
  const unsigned sum = std::accumulate(bytes.begin(), bytes.end(), 0u);
  return static_cast<uint8_t>(0x100 - (sum & 0xFF));
}

}  // namespace

SimDevice::SimDevice(SimConfig config) : config_(std::move(config)), faults_(config_.faults) {
  if (config_.loader != LoaderKind::None) {
    GenericLoaderConfig loader;
    loader.isB = config_.loader == LoaderKind::B;
    loader.typeCode = config_.type;
    loader.revisionByte = config_.revisionByte;
    loader.keptBytes = config_.keptBytes;
    auto model = std::make_unique<GenericLoader>(loader, trace_);
    // model_ owns the object; the typed pointer is taken before the move empties `model` and is
    // valid only as long as model_ keeps that object.
    loader_ = model.get();
    model_ = std::move(model);
    return;
  }
  BootloaderConfig boot;
  boot.type = static_cast<uint8_t>(config_.type);
  boot.version = config_.version;
  boot.flashSize = config_.flashSize;
  boot.settings = config_.settings.empty() ? SampleSettings() : config_.settings;
  boot.flashTiming = config_.flashTiming;
  boot.resetSilenceMs = config_.resetSilenceMs;
  boot.resetsSettings = config_.resetsSettings;
  boot.layoutAfterUpdate = config_.layoutAfterUpdate;
  boot.typeAfterReset = config_.typeAfterReset;
  boot.versionAfterReset = config_.versionAfterReset;
  auto bootloader = std::make_unique<Bootloader>(std::move(boot), trace_);
  bootloader_ = bootloader.get();
  model_ = std::move(bootloader);
}

std::vector<SimOutput> SimDevice::Receive(std::span<const uint8_t> bytes, uint64_t nowUs) {
  std::vector<SimOutput> out;
  if (bytes.empty()) return out;
  if (nowUs < silentUntilUs_) {
    trace_.Received(bytes, "ignored: the device is restarting");
    return out;
  }
  // The gap counts from the last byte received, not from the start of the frame, so a slow request
  // survives as long as its bytes keep coming. The check must precede the insert, or the new bytes
  // would be dropped along with the old ones.
  if (!pending_.empty() && nowUs - lastByteUs_ > kStaleRequestUs) {
    trace_.Received(pending_, "dropped: the rest of this request never came");
    pending_.clear();
  }
  pending_.insert(pending_.end(), bytes.begin(), bytes.end());
  lastByteUs_ = nowUs;

  size_t used = 0;
  while (used < pending_.size()) {
    const std::span<const uint8_t> rest(pending_.data() + used, pending_.size() - used);
    // On the wire a length byte of 0 stands for a 256-byte frame.
    const size_t length = rest[0] == 0 ? 256 : rest[0];
    if (length < kMinimumLength) {
      // A frame that short cannot be delimited; what came with it is dropped as well.
      trace_.Received(rest, "no reply: length byte " + std::to_string(length) + " is below 6");
      used = pending_.size();
      break;
    }
    // An incomplete frame stays in pending_ for the next call: with length byte 10 and 7 bytes
    // here, it waits for 3 more.
    if (rest.size() < length) break;
    used += length;
    HandleFrame(rest.first(length), nowUs, out);
    if (!out.empty() && out.back().hangup) {
      used = pending_.size();
      break;
    }
    // HandleFrame may just have started a restart silence. nowUs is the same for the whole chunk,
    // so requests that came behind the reset are lost, not answered later.
    if (nowUs < silentUntilUs_) {
      if (used < pending_.size()) {
        trace_.Received(std::span(pending_).subspan(used), "ignored: the device is restarting");
      }
      used = pending_.size();
      break;
    }
  }
  // Erased only after the loop, because the frames passed to HandleFrame are views into pending_.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
  return out;
}

void SimDevice::HandleFrame(std::span<const uint8_t> frame, uint64_t nowUs,
                            std::vector<SimOutput>& out) {
  trace_.Received(frame);
  if (ChecksumOf(frame.first(frame.size() - 1)) != frame.back()) {
    trace_.Note("no reply: wrong checksum " + HexBytes(frame.last(1)) + ", the frame needs " +
                HexBytes(std::vector<uint8_t>{ChecksumOf(frame.first(frame.size() - 1))}));
    return;
  }
  if (frame[1] != model_->Address()) {
    trace_.Note("no reply: addressed to " + std::to_string(frame[1]) + ", this device is " +
                std::to_string(model_->Address()));
    return;
  }
  if (frame[2] != 1 || frame[3] != 0) {
    trace_.Note("no reply: the word after the address is " + HexBytes(frame.subspan(2, 2)) +
                ", not 01 00");
    return;
  }
  const uint8_t command = frame[kCommandIndex];
  const auto payload = frame.subspan(kCommandIndex + 1, frame.size() - kCommandIndex - 2);
  // Asked only after the checks above, so a rejected frame never reaches the fault plan.
  const auto fault = faults_.Next(command);

  std::optional<Answer> answer;
  std::vector<uint8_t> reply;
  if (fault && fault->kind == FaultKind::Busy) {
    trace_.Note("fault busy on command " + std::to_string(command) + ": not executed");
    reply = BuildReply(255, {});
    // The model is not called, but the code below dereferences `answer`, so it has to hold
    // something.
    answer = Answer{};
  } else if (fault && fault->kind == FaultKind::Status) {
    trace_.Note("fault status " + std::to_string(fault->value) +
                " on cmdProgramRow: the row is not programmed");
    answer = Answer{{fault->value}};
    reply = BuildReply(command, answer->payload);
  } else if (fault && fault->kind == FaultKind::Corrupt && !payload.empty()) {
    // The device takes the request with one byte changed, as a flaky memory would store it.
    std::vector<uint8_t> changed(payload.begin(), payload.end());
    changed.back() ^= fault->value;
    trace_.Note("fault corrupt on command " + std::to_string(command) +
                ": executed with its last payload byte changed");
    answer = model_->Handle(command, changed);
    if (!answer) return;
    reply = BuildReply(command, answer->payload);
  } else {
    answer = model_->Handle(command, payload);
    if (!answer) {
      if (fault)
        trace_.Note("fault " + std::string(FaultName(fault->kind)) + ": nothing to apply it to");
      return;
    }
    reply = BuildReply(command, answer->payload);
  }

  SimOutput output;
  output.delayUs = config_.replyDelayUs + answer->busyUs;
  output.restart = answer->restarts;
  if (answer->silenceMs > 0) {
    // The silence starts when the reply is due, not when the request came: at nowUs 1000000 with a
    // delay of 2000 us and 50 ms of silence it ends at 1052000. It is set before the fault switch,
    // so it holds even when a fault suppresses the reply.
    silentUntilUs_ = nowUs + output.delayUs + uint64_t{answer->silenceMs} * 1000;
  }
  if (fault) {
    const std::string applied =
        "fault " + std::string(FaultName(fault->kind)) + " on command " + std::to_string(command);
    // The command has been dealt with by now; apart from Overrun, which also alters the settings
    // memory, these cases change only the reply or its delivery.
    switch (fault->kind) {
      case FaultKind::Silent:
        trace_.Note(applied + ": executed, no reply");
        return;
      case FaultKind::Hangup:
        trace_.Note(applied + ": executed, the line is closed instead of the reply");
        output.hangup = true;
        out.push_back(std::move(output));
        return;
      case FaultKind::Checksum:
        reply.back() = static_cast<uint8_t>(reply.back() + 1);
        trace_.Note(applied + ": reply with a wrong checksum");
        break;
      case FaultKind::Header:
        reply[1] = reply[2] = reply[3] = 0;
        // Recomputed so that the header is the only thing wrong; otherwise a host would reject the
        // frame for its checksum.
        reply.back() = ChecksumOf(std::span(reply).first(reply.size() - 1));
        trace_.Note(applied + ": reply with address and word 0");
        break;
      case FaultKind::Runt:
        reply[0] = 5;
        trace_.Note(applied + ": reply with length byte 5");
        break;
      case FaultKind::Stall:
        output.stallMs = fault->ms;
        trace_.Note(applied + ": " + std::to_string(fault->ms) +
                    " ms pause after the first reply byte");
        break;
      case FaultKind::Late:
        output.deferMs = fault->ms;
        output.remark = "late reply to command " + std::to_string(command);
        trace_.Note(applied + ": executed, the reply goes out " + std::to_string(fault->ms) +
                    " ms late");
        break;
      case FaultKind::Short: {
        // A value beyond the payload keeps all of it: 10 on a 4-byte payload gives 4, the normal
        // reply. BuildReply then sets length and checksum to match, so the shortened frame is
        // still well formed.
        const size_t kept = std::min<size_t>(fault->value, answer->payload.size());
        reply = BuildReply(
            command, std::vector<uint8_t>(answer->payload.begin(), answer->payload.begin() + kept));
        trace_.Note(applied + ": reply with " + std::to_string(kept) + " of its " +
                    std::to_string(answer->payload.size()) + " payload bytes");
        break;
      }
      case FaultKind::Duplicate: {
        trace_.Note(applied + ": executed once, the reply goes out twice, " +
                    std::to_string(fault->ms) + " ms apart");
        SimOutput copy;
        // Copied before `reply` is moved into the first output. The order of the two matters:
        // PtyServer sends the first, delay included, before it schedules the copy, so the gap
        // counts from the end of the first reply.
        copy.bytes = reply;
        copy.deferMs = fault->ms;
        copy.remark = "second copy of the reply to command " + std::to_string(command);
        output.bytes = std::move(reply);
        out.push_back(std::move(output));
        out.push_back(std::move(copy));
        return;
      }
      case FaultKind::Overrun:
        RunPastRegion(*fault, payload);
        break;
      // Busy and Status built their reply above, and Corrupt changed the request. A Corrupt fault
      // on an empty payload also ends here, with the command executed unchanged.
      case FaultKind::Busy:
      case FaultKind::Status:
      case FaultKind::Corrupt:
        break;
    }
  }
  output.bytes = std::move(reply);
  out.push_back(std::move(output));
}

void SimDevice::RunPastRegion(const FaultSpec& fault, std::span<const uint8_t> payload) {
  const std::string applied = "fault overrun on command " + std::to_string(fault.command);
  // The request was executed as usual; a store the device refused wrote nothing to run past.
  if (!bootloader_ || fault.command != 7 || payload.size() != 4 ||
      Word(payload, 0) + Word(payload, 2) > Bootloader::kSettingsSize) {
    trace_.Note(applied + ": nothing stored, so nothing written past it");
    return;
  }
  // The two payload words are added to find the first byte behind the region: 128 and 96 give 224.
  const uint32_t end = Word(payload, 0) + Word(payload, 2);
  const uint32_t changed = bootloader_->WritePastRegion(end, fault.value);
  trace_.Note(applied + ": stored, and " + std::to_string(changed) + " bytes behind the region (" +
              std::to_string(end) + " on) inverted");
}

std::vector<uint8_t> SimDevice::BuildReply(uint8_t command,
                                           const std::vector<uint8_t>& payload) const {
  std::vector<uint8_t> reply;
  reply.reserve(payload.size() + kMinimumLength);
  // The largest payload that fits is 250 bytes: the length 256 is then cast to 0, which is how
  // Receive reads a 256-byte frame too.
  reply.push_back(static_cast<uint8_t>(payload.size() + kMinimumLength));
  reply.push_back(model_->Address());
  reply.push_back(1);
  reply.push_back(0);
  reply.push_back(command);
  reply.insert(reply.end(), payload.begin(), payload.end());
  // Has to come last, as it covers every byte before it, the length byte included.
  reply.push_back(ChecksumOf(reply));
  return reply;
}

}  // namespace corvane::sim
