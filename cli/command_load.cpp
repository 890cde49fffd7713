// `load-a FILE` and `load-b FILE`: the generic firmware loaders of the link library, for the
// family's devices whose bootloaders answer on addresses 240 and 241.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/errors.h"
#include "base/format.h"
#include "base/host.h"
#include "base/texts.h"
#include "cli/cli_session.h"
#include "cli/command.h"
#include "cli/exit_status.h"
#include "cli/number_option.h"
#include "cli/option_checks.h"
#include "link/generic_loaders.h"
#include "link/tsl_rs.h"
#include "platform/files.h"
#include "platform/serial_port.h"

namespace corvane::cli {
namespace {

constexpr double kDefaultClockHz = 7372800;
constexpr AmountRule kClockRule{0, 1e12, true,
                                "the device's clock frequency in Hz, a number above 0"};

// Passes everything on to the terminal. The loaders' progress window shows Cancel from the
// first request to the last block, but --wait bounds only the wait for the device: once it
// has answered (the loader tells, see `answered`), only Ctrl+C cancels.
class OutcomeHost final : public Host {
 public:
  OutcomeHost(Host& terminal, std::function<int()> interruptCount)
      : terminal_(terminal), interruptCount_(std::move(interruptCount)) {}

  void ShowError(const std::string& text) override { terminal_.ShowError(text); }
  void ShowInfo(const std::string& text) override { terminal_.ShowInfo(text); }
  bool AskYesNo(const std::string& text) override { return terminal_.AskYesNo(text); }
  std::unique_ptr<ProgressWindow> CreateProgress() override {
    return std::make_unique<Progress>(*this, terminal_.CreateProgress());
  }
  void ProcessMessages() override { terminal_.ProcessMessages(); }
  std::optional<std::filesystem::path> ChooseFile(FileKind kind) override {
    return terminal_.ChooseFile(kind);
  }
  std::optional<std::string> ChoosePort(const std::vector<PortEntry>& entries,
                                        int preselected) override {
    return terminal_.ChoosePort(entries, preselected);
  }
  std::optional<int32_t> ChooseBaudRate(int32_t current) override {
    return terminal_.ChooseBaudRate(current);
  }
  std::optional<std::string> AskPassword(const std::string& prompt) override {
    return terminal_.AskPassword(prompt);
  }

  bool answered = false;            // the device answered the connect loop
  bool cancelledByWaiting = false;  // --wait ran out before it did

 private:
  class Progress final : public ProgressWindow {
   public:
    Progress(OutcomeHost& host, std::unique_ptr<ProgressWindow> inner)
        : host_(host), inner_(std::move(inner)) {}
    void SetLabel(const std::string& text) override { inner_->SetLabel(text); }
    void SetGaugeVisible(bool visible) override { inner_->SetGaugeVisible(visible); }
    void SetGaugeValue(int value) override { inner_->SetGaugeValue(value); }
    void SetCancelVisible(bool visible) override { inner_->SetCancelVisible(visible); }
    std::optional<uint64_t> MsUntilGivingUp() const override { return inner_->MsUntilGivingUp(); }
    bool Cancelled() const override {
      if (!inner_->Cancelled()) return false;
      const bool interrupted = host_.interruptCount_ && host_.interruptCount_() > 0;
      if (interrupted) return true;
      if (host_.answered) return false;
      host_.cancelledByWaiting = true;
      return true;
    }

   private:
    OutcomeHost& host_;
    std::unique_ptr<ProgressWindow> inner_;
  };

  Host& terminal_;
  std::function<int()> interruptCount_;
};

// The image is read and checked before any port is touched, as `flash` does; the loader
// then works on these bytes and does not read the file again.
LoaderImage ReadImage(const std::string& file) {
  const std::filesystem::path path = PathFromUtf8(file);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) || std::filesystem::is_directory(path, ec)) {
    throw UsageError(FormatText(text::kFileNotFoundFormat, file));
  }
  try {
    return LoaderImage{file, ReadWholeFile(path, kMaxLoaderFileSize)};
  } catch (const FileError& error) {
    throw UsageError(error.what());
  }
}

int ExitStatusOf(LoaderOutcome outcome) {
  switch (outcome) {
    case LoaderOutcome::Done:
      return kExitDone;
    case LoaderOutcome::Cancelled:
    case LoaderOutcome::NoFile:
      return kExitCancelled;
    default:
      return kExitFailed;
  }
}

// Runs one loader on the port that --port names, with a link object of its own whose host
// notes the ending.
int RunLoader(Session& session, const char* commandName,
              const std::function<LoaderOutcome(TSL_RS&, Host&, const LoaderAnswered&)>& load) {
  if (!session.PortGiven()) {
    throw UsageError(FormatText(text::kCliLoaderNeedsPortFormat, commandName));
  }
  OutcomeHost host(session.Host(), session.Env().interruptCount);
  const std::unique_ptr<TSL_RS> link = session.NewLink(host);
  const LoaderOutcome outcome = load(*link, host, [&host] { host.answered = true; });
  link->SetActive(false);
  if (outcome == LoaderOutcome::Cancelled && host.cancelledByWaiting) session.ShowWaitExpired();
  return ExitStatusOf(outcome);
}

class LoadACommand final : public Command {
 public:
  void Define(CLI::App& command) override {
    command.description(
        "Load FILE into a device whose bootloader answers on address 240 (generic loader A).\n"
        "Needs --port: such devices are not searched for.");
    command.add_option("FILE", file_, "the firmware image")
        ->type_name("")
        ->required()
        ->check(NonEmpty());
    AddAmountOption(command, "--clock", clockHz_, kClockRule,
                    "the device's clock frequency in Hz, which sets the baud rate (default\n"
                    "7372800: 4800 baud)")
        ->type_name("HZ");
    typeOption_ = AddWholeNumberOption(command, "--type", type_, 0, 65535,
                                       "the type code the device must report (0-65535)")
                      ->type_name("N");
  }

  int Run(Session& session) override {
    const LoaderImage image = ReadImage(file_);
    return RunLoader(session, "load-a", [&](TSL_RS& link, Host&, const LoaderAnswered& answered) {
      return RunLoaderA(link, image, typeOption_->count() > 0, clockHz_,
                        static_cast<uint16_t>(type_), answered);
    });
  }

 private:
  std::string file_;
  double clockHz_ = kDefaultClockHz;
  uint64_t type_ = 0;
  CLI::Option* typeOption_ = nullptr;
};

class LoadBCommand final : public Command {
 public:
  void Define(CLI::App& command) override {
    command.description(
        "Load FILE into a device whose bootloader answers on address 241 (generic loader B) at\n"
        "115200 baud. Needs --port: such devices are not searched for.");
    command.add_option("FILE", file_, "the firmware image")
        ->type_name("")
        ->required()
        ->check(NonEmpty());
    typeOption_ = AddWholeNumberOption(command, "--type", type_, 0, 65535,
                                       "with --revision: the type code the device must report\n"
                                       "(0-65535)")
                      ->type_name("N");
    revisionOption_ =
        AddWholeNumberOption(command, "--revision", revision_, 0, 15,
                             "with --type: the revision the device must report (0-15)")
            ->type_name("N");
  }

  int Run(Session& session) override {
    const bool checkType = typeOption_->count() > 0;
    if (checkType != (revisionOption_->count() > 0)) {
      throw UsageError(std::string(text::kCliLoaderCheckNeedsBoth));
    }
    const LoaderImage image = ReadImage(file_);
    return RunLoader(session, "load-b",
                     [&](TSL_RS& link, Host& host, const LoaderAnswered& answered) {
                       // Loader B works on a port its caller has opened.
                       link.SetActive(true);
                       if (!link.Opened) {
                         host.ShowError(session.PortUnavailableText(link.PortNumber));
                         return LoaderOutcome::LinkFailed;
                       }
                       return RunLoaderB(link, image, checkType, static_cast<uint16_t>(type_),
                                         static_cast<uint8_t>(revision_), answered);
                     });
  }

 private:
  std::string file_;
  uint64_t type_ = 0;
  uint64_t revision_ = 0;
  CLI::Option* typeOption_ = nullptr;
  CLI::Option* revisionOption_ = nullptr;
};

}  // namespace

std::unique_ptr<Command> MakeLoadACommand() {
  return std::make_unique<LoadACommand>();
}

std::unique_ptr<Command> MakeLoadBCommand() {
  return std::make_unique<LoadBCommand>();
}

}  // namespace corvane::cli
