#include "soak_steps.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "base/texts.h"
#include "support/file_contents.h"
#include "support/sim_process.h"

namespace corvane::bench {
namespace {

namespace fs = std::filesystem;

// A device of two flash pages, and an image that fills the first: quick to program, and a
// byte of the second page that changes is one the file never had.
constexpr size_t kPageSize = 16384;
constexpr size_t kFlashSize = 2 * kPageSize;
constexpr size_t kSettingsSize = 4096;
constexpr size_t kTableEnd = 32 + 68;  // block 0 and the region table stay as they are

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> FirmwareImage() {
  std::vector<uint8_t> bytes(kPageSize + 7);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 2048 + 1);
  // The emulator's default device: type 1, version 0x0100, at 0x9D000000.
  const uint8_t trailer[] = {1, 0x00, 0x01, 0x00, 0x00, 0x00, 0x9D};
  std::copy(std::begin(trailer), std::end(trailer), bytes.end() - 7);
  return bytes;
}

// The texts a step that fails on a faulty line ends with. A text with a number in it is known
// by what comes before its first "%".
bool IsProductFailureText(const std::string& err) {
  const std::string_view texts[] = {
      text::kNoLink,
      text::kInterByteTimeout,
      text::kExchangeError,
      text::kBusy,
      text::kAddressingFault1,
      text::kAddressingFault2,
      text::kWriteFault,
      "The bootloader did not answer within",
      text::kBackupReadsDisagreeFormat,
      text::kTableReadsDisagreeFormat,
      text::kVerifyReadsDisagreeFormat,
      text::kHeaderReadsDisagree,
      text::kRegionMismatchFormat,
      text::kOutsideChangeFormat,
  };
  return std::any_of(std::begin(texts), std::end(texts), [&](std::string_view t) {
    return err.find(t.substr(0, t.find('%'))) != std::string::npos;
  });
}

std::string Hex(uint8_t byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  return {'0', 'x', kDigits[byte >> 4], kDigits[byte & 0x0F]};
}

std::string HexRun(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
  std::string text;
  for (size_t i = from; i < from + count && i < bytes.size(); ++i) {
    if (!text.empty()) text += ' ';
    text += Hex(bytes[i]).substr(2);
  }
  return text;
}

// Where `got` first differs from `want`: "byte N is 0x.., should be 0x..", or the sizes.
std::string FirstDifference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  const size_t common = std::min(got.size(), want.size());
  for (size_t i = 0; i < common; ++i) {
    if (got[i] != want[i]) {
      return "byte " + std::to_string(i) + " is " + Hex(got[i]) + ", should be " + Hex(want[i]);
    }
  }
  return std::to_string(got.size()) + " bytes, should be " + std::to_string(want.size());
}

// The mark a finished update leaves in bytes 16 to 19 of the settings, for the new firmware.
constexpr size_t kMarkAt = 16;
constexpr uint8_t kUpdateMark[] = {0x00, 0x55, 0xFF, 0xAA};
constexpr size_t kHeaderSize = kMarkAt + std::size(kUpdateMark);

std::vector<std::string> FolderEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

template <typename T>
T Pick(std::mt19937_64& random, std::initializer_list<T> choices) {
  std::uniform_int_distribution<size_t> index(0, choices.size() - 1);
  return *(choices.begin() + index(random));
}

uint32_t Below(std::mt19937_64& random, uint32_t n) {
  return std::uniform_int_distribution<uint32_t>(0, n == 0 ? 0 : n - 1)(random);
}

}  // namespace

const char* VerdictName(SoakVerdict verdict) {
  switch (verdict) {
    case SoakVerdict::Success:
      return "success";
    case SoakVerdict::CleanFailure:
      return "clean_failure";
    case SoakVerdict::Hang:
      return "hang";
    case SoakVerdict::Crash:
      return "crash";
    case SoakVerdict::WrongStatus:
      return "wrong_status";
    case SoakVerdict::DataLost:
      return "data_lost";
  }
  return "?";
}

const char* OperationName(SoakOperation operation) {
  switch (operation) {
    case SoakOperation::Backup:
      return "backup";
    case SoakOperation::Flash:
      return "flash";
    case SoakOperation::Restore:
      return "restore";
  }
  return "?";
}

Soak::Soak(std::string cliPath, std::string simPath, fs::path work, int timeoutMs)
    : cli_(std::move(cliPath)),
      sim_(std::move(simPath)),
      work_(std::move(work)),
      timeoutMs_(timeoutMs) {}

Soak::CliRun Soak::RunOnDevice(const std::vector<uint8_t>& settings,
                               const std::vector<std::string>& faults,
                               const std::vector<std::string>& args, Device& after) {
  const fs::path settingsIn = work_ / "device-in.bin";
  const fs::path settingsOut = work_ / "device-settings.bin";
  const fs::path flashOut = work_ / "device-flash.bin";
  fs::remove(settingsOut);
  fs::remove(flashOut);
  std::vector<std::string> simArgs = {"--save-settings", settingsOut.string(),
                                      "--save-flash",    flashOut.string(),
                                      "--flash-size",    std::to_string(kFlashSize)};
  // No settings given: the emulator's own sample.
  if (!settings.empty()) {
    WriteBytes(settingsIn, settings);
    simArgs.insert(simArgs.end(), {"--settings", settingsIn.string()});
  }
  for (const auto& fault : faults) {
    simArgs.push_back("--fault");
    simArgs.push_back(fault);
  }
  CliRun run;
  {
    testing::SimProcess sim(sim_, simArgs);
    std::vector<std::string> cliArgs = {"--port", sim.Path(), "--wait", "20", "--quiet"};
    cliArgs.insert(cliArgs.end(), args.begin(), args.end());
    const testing::ProcessResult result = testing::RunProcess(cli_, cliArgs, timeoutMs_);
    run.status = result.status;
    run.err = result.err;
    // One line in the report per step: the last line break goes.
    while (!run.err.empty() && (run.err.back() == '\n' || run.err.back() == '\r')) {
      run.err.pop_back();
    }
    sim.Stop();
  }
  after.settings = testing::FileBytes(settingsOut);
  after.flash = testing::FileBytes(flashOut);
  return run;
}

void Soak::Prepare() {
  fs::create_directories(work_ / "backups");
  image_ = FirmwareImage();
  WriteBytes(work_ / "image.rom", image_);

  // Device A: the emulator's own sample settings, read back by a fault-free backup.
  Device after;
  CliRun run = RunOnDevice({}, {}, {"backup", "--dir", (work_ / "backups").string()}, after);
  const auto names = FolderEntries(work_ / "backups");
  if (run.status != 0 || names.size() != 1) {
    throw std::runtime_error("the fault-free backup failed: " + run.err);
  }
  settingsA_ = after.settings;
  backupOfA_ = testing::FileBytes(work_ / "backups" / names.front());
  fs::remove(work_ / "backups" / names.front());
  WriteBytes(work_ / "backup.nast", backupOfA_);

  // Device B: the same table, other data in every region, so a restore changes it.
  settingsB_ = settingsA_;
  for (size_t i = kTableEnd; i < settingsB_.size(); ++i) settingsB_[i] ^= 0x5A;
  run = RunOnDevice(settingsB_, {}, {"restore", "--yes", (work_ / "backup.nast").string()}, after);
  if (run.status != 0 || after.settings.size() != kSettingsSize) {
    throw std::runtime_error("the fault-free restore failed: " + run.err);
  }
  restoredB_ = after.settings;
  if (restoredB_ == settingsB_) throw std::runtime_error("the restore changed nothing");

  run = RunOnDevice(settingsA_, {}, {"flash", (work_ / "image.rom").string()}, after);
  if (run.status != 0) throw std::runtime_error("the fault-free update failed: " + run.err);
}

void Soak::LimitKinds(std::set<std::string> kinds) {
  kinds_ = std::move(kinds);
}

const std::vector<std::string>& Soak::Kinds() {
  static const std::vector<std::string> kinds = {"checksum", "header", "busy",     "runt",
                                                 "stall",    "silent", "hangup",   "status",
                                                 "late",     "short",  "duplicate"};
  return kinds;
}

SoakStep Soak::RandomStep(std::mt19937_64& random) const {
  SoakStep step;
  step.operation =
      Pick(random, {SoakOperation::Backup, SoakOperation::Flash, SoakOperation::Restore});
  // A fifth of the steps run on a sound line; some get two faults at once.
  const uint32_t roll = Below(random, 100);
  const int faults = roll < 20 ? 0 : roll < 85 ? 1 : 2;
  const auto allowed = [&](const std::string& kind) {
    return kinds_.empty() || kinds_.count(kind) > 0;
  };
  for (int i = 0; i < faults; ++i) {
    // The commands of the step, with how many of each a fault-free step sends.
    struct Target {
      int command;
      uint32_t sent;
    };
    Target target{};
    switch (step.operation) {
      case SoakOperation::Backup:
        target = Pick(random, {Target{5, 127}, Target{5, 127}, Target{1, 1}});
        break;
      case SoakOperation::Flash:
        // The update ends by reading settings block 0 and storing its header back marked.
        target =
            Pick(random, {Target{10, 512}, Target{10, 512}, Target{20, 8}, Target{2, 1},
                          Target{6, 1}, Target{1, 1}, Target{5, 1}, Target{4, 1}, Target{7, 1}});
        break;
      case SoakOperation::Restore:
        target =
            Pick(random, {Target{5, 3}, Target{12, 8}, Target{4, 64}, Target{7, 8}, Target{1, 1}});
        break;
    }
    // Late and short replies go to the requests whose replies the host reads: cmdConnect,
    // cmdReadBlock and cmdProgramRow. A duplicate fits any request.
    const bool readsReply = target.command == 1 || target.command == 5 || target.command == 20;
    std::vector<std::string> kinds;
    for (const char* kind : {"checksum", "header", "busy", "runt", "stall", "silent", "hangup",
                             "checksum", "runt", "stall", "duplicate"}) {
      kinds.push_back(kind);
    }
    if (readsReply) kinds.insert(kinds.end(), {"late", "short"});
    kinds.erase(std::remove_if(kinds.begin(), kinds.end(),
                               [&](const std::string& kind) { return !allowed(kind); }),
                kinds.end());
    const bool status = step.operation == SoakOperation::Flash && target.command == 20 &&
                        Below(random, 3) == 0 && allowed("status");
    if (kinds.empty() && !status) continue;
    std::string kind =
        status ? "status" : kinds[Below(random, static_cast<uint32_t>(kinds.size()))];
    // On cmdConnect a fault only delays the connection by its pause of 3 s; a lasting one
    // would keep the step waiting for the whole --wait.
    const bool connect = target.command == 1;
    if (connect && kind == "hangup") kind = "silent";
    const uint32_t count = connect                 ? 1 + Below(random, 2)
                           : Below(random, 6) == 0 ? 0
                                                   : 1 + Below(random, 3);
    std::string fault = kind + ":cmd=" + std::to_string(target.command) +
                        ":skip=" + std::to_string(Below(random, target.sent)) +
                        ":count=" + std::to_string(count);
    if (kind == "status") fault += ":value=" + std::to_string(1 + Below(random, 3));
    if (kind == "stall") fault += ":ms=" + std::to_string(Pick(random, {5u, 30u, 150u, 400u}));
    // Around the reply time-outs: 100 ms for reads, 500 and 800 ms in the update.
    if (kind == "late") fault += ":ms=" + std::to_string(150 + Below(random, 451));
    if (kind == "duplicate") fault += ":ms=" + std::to_string(Pick(random, {0u, 50u, 150u, 400u}));
    if (kind == "short") {
      const uint32_t payload = target.command == 1 ? 3 : target.command == 5 ? 32 : 1;
      fault += ":value=" + std::to_string(Below(random, payload));
    }
    step.faults.push_back(fault);
  }
  return step;
}

SoakResult Soak::Run(const SoakStep& step) {
  const auto started = std::chrono::steady_clock::now();
  const fs::path backups = work_ / "backups";
  for (const auto& name : FolderEntries(backups)) fs::remove_all(backups / name);
  Device after;
  CliRun run;
  switch (step.operation) {
    case SoakOperation::Backup:
      run = RunOnDevice(settingsA_, step.faults, {"backup", "--dir", backups.string()}, after);
      break;
    case SoakOperation::Flash:
      run = RunOnDevice(settingsA_, step.faults, {"flash", (work_ / "image.rom").string()}, after);
      break;
    case SoakOperation::Restore:
      run = RunOnDevice(settingsB_, step.faults,
                        {"restore", "--yes", (work_ / "backup.nast").string()}, after);
      break;
  }
  SoakResult result = Judge(step, run, after);
  result.ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - started)
                  .count();
  return result;
}

SoakResult Soak::Judge(const SoakStep& step, const CliRun& run, const Device& after) {
  if (run.status == 128 + SIGKILL) return {SoakVerdict::Hang, "killed after the time limit"};
  if (run.status >= 128) {
    return {SoakVerdict::Crash, "ended by signal " + std::to_string(run.status - 128)};
  }
  const bool done = run.status == 0;
  const bool failed = run.status == 1 || run.status == 3;
  if (!done && !failed) {
    return {SoakVerdict::WrongStatus, "exit " + std::to_string(run.status) + ": " + run.err};
  }
  if (failed && !IsProductFailureText(run.err)) {
    return {SoakVerdict::WrongStatus, "exit " + std::to_string(run.status) + " with: " + run.err};
  }
  std::string lost = JudgeData(step.operation, done, after);
  if (!lost.empty()) {
    // What the step said of itself beside what it left: a success that is not one, or a
    // failure that spoiled what it touched.
    const std::string said =
        done ? "exit 0" : "exit " + std::to_string(run.status) + " (" + FirstLine(run.err) + ")";
    return {SoakVerdict::DataLost, said + ", but " + lost};
  }
  return {done ? SoakVerdict::Success : SoakVerdict::CleanFailure, done ? "" : run.err};
}

std::string Soak::FirstLine(const std::string& text) {
  return text.substr(0, text.find('\n'));
}

std::string Soak::JudgeData(SoakOperation operation, bool done, const Device& after) const {
  switch (operation) {
    case SoakOperation::Backup: {
      // Reading never changes the device; the folder holds the whole backup or nothing.
      if (after.settings != settingsA_) {
        return "the device's settings changed: " + FirstDifference(after.settings, settingsA_);
      }
      const auto names = FolderEntries(work_ / "backups");
      if (!done) return names.empty() ? "" : "a failed backup left " + names[0];
      if (names.size() != 1) {
        return std::to_string(names.size()) + " files in the backup folder, not 1";
      }
      const auto file = testing::FileBytes(work_ / "backups" / names[0]);
      if (file != backupOfA_) {
        return "the backup file is not the device's settings: " + FirstDifference(file, backupOfA_);
      }
      return "";
    }
    case SoakOperation::Flash: {
      // The emulator saves the flash up to its last programmed byte; the rest is erased.
      if (after.flash.size() > kFlashSize) return "flash overrun";
      for (size_t i = 0; i < kFlashSize; ++i) {
        const uint8_t byte = i < after.flash.size() ? after.flash[i] : 0xFF;
        const bool fromFile = i < kPageSize && byte == image_[i];
        if (done ? !(i < kPageSize ? fromFile : byte == 0xFF) : !(fromFile || byte == 0xFF)) {
          return "flash byte " + std::to_string(i) + " is " + Hex(byte) +
                 (i < kPageSize ? ", the image holds " + Hex(image_[i]) : ", should be erased");
        }
      }
      return JudgeSettingsAfterFlash(done, after.settings);
    }
    case SoakOperation::Restore: {
      if (after.settings.size() != kSettingsSize) return "the emulator saved no settings";
      if (done && after.settings != restoredB_) {
        return "the restored settings differ from a fault-free restore's: " +
               FirstDifference(after.settings, restoredB_);
      }
      // Whatever was written is what the backup holds for that place.
      for (size_t i = 0; i < kSettingsSize; ++i) {
        if (after.settings[i] != settingsB_[i] && after.settings[i] != restoredB_[i]) {
          return "settings byte " + std::to_string(i) + " is " + Hex(after.settings[i]) +
                 ", neither the old " + Hex(settingsB_[i]) + " nor the backup's " +
                 Hex(restoredB_[i]);
        }
      }
      return "";
    }
  }
  return "";
}

std::string Soak::JudgeSettingsAfterFlash(bool done, const std::vector<uint8_t>& settings) const {
  // The update reads block 0 and stores its first 20 bytes back with the mark in bytes 16 to
  // 19; nothing else of the settings is its business.
  if (settings.size() != kSettingsSize) return "the emulator saved no settings";
  for (size_t i = 0; i < kMarkAt; ++i) {
    if (settings[i] != settingsA_[i]) {
      return "settings byte " + std::to_string(i) + " (header) is " + Hex(settings[i]) + ", was " +
             Hex(settingsA_[i]) + "; header now " + HexRun(settings, 0, kHeaderSize) + ", was " +
             HexRun(settingsA_, 0, kHeaderSize);
    }
  }
  const bool marked =
      std::equal(std::begin(kUpdateMark), std::end(kUpdateMark), settings.begin() + kMarkAt);
  const bool asBefore = std::equal(settings.begin() + kMarkAt, settings.begin() + kHeaderSize,
                                   settingsA_.begin() + kMarkAt);
  if (done ? !marked : !(marked || asBefore)) {
    return "settings bytes 16 to 19 are " + HexRun(settings, kMarkAt, std::size(kUpdateMark)) +
           (done ? ", a finished update leaves 00 55 FF AA"
                 : ", neither as before (" + HexRun(settingsA_, kMarkAt, std::size(kUpdateMark)) +
                       ") nor 00 55 FF AA");
  }
  for (size_t i = kHeaderSize; i < kSettingsSize; ++i) {
    if (settings[i] != settingsA_[i]) {
      return "settings byte " + std::to_string(i) + " is " + Hex(settings[i]) + ", was " +
             Hex(settingsA_[i]) + " (the update writes bytes 0 to 19 only)";
    }
  }
  return "";
}

}  // namespace corvane::bench
