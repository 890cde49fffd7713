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
#include "platform/translation.h"

namespace corvane::cli {
namespace {

// The help text of --clock quotes this number and the 4800 baud it leads to, so a change here
// needs one there.
constexpr double kDefaultClockHz = 7372800;
constexpr AmountRule kClockRule{0, 1e12, true,
                                TrNoop("the device's clock frequency in Hz, a number above 0")};

// The image is read and checked before any port is touched, as `flash` does; the loader
// then works on these bytes and does not read the file again.
LoaderImage ReadImage(const std::string& file) {
  const std::filesystem::path path = PathFromUtf8(file);
  std::error_code ec;
  // A directory is refused with the same text as a missing file. With the error_code overloads a
  // path that cannot be queried does not throw; exists returns false and it counts as not found.
  if (!std::filesystem::exists(path, ec) || std::filesystem::is_directory(path, ec)) {
    throw UsageError(FormatText(text::kFileNotFoundFormat, file));
  }
  try {
    // The name travels with the bytes; kMaxLoaderFileSize caps how much is read.
    return LoaderImage{file, ReadWholeFile(path, kMaxLoaderFileSize)};
  } catch (const FileError& error) {
    throw UsageError(error.what());
  }
}

// NoFile shares the status of a cancelled run. The default branch takes the remaining outcomes,
// such as the LinkFailed that load-b returns, so a newly added outcome counts as failed without a
// compiler warning.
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

// Runs one loader on the port that --port names, with a link object of its own. --wait bounds
// the wait for the device only: once its loader has answered, only Ctrl+C cancels.
int RunLoader(Session& session, const char* commandName,
              const std::function<LoaderOutcome(TSL_RS&, Host&, const LoaderAnswered&)>& load) {
  // Checked before a link is made. Both commands read their image earlier still, so an unusable
  // file is reported ahead of a missing --port.
  if (!session.PortGiven()) {
    throw UsageError(FormatText(Tr(text::kCliLoaderNeedsPortFormat.data()), commandName));
  }
  // Its waiting and progress events name the command as their step.
  session.SetCurrentStep(commandName);
  TerminalHost& host = session.Host();
  const std::unique_ptr<TSL_RS> link = session.NewLink(host);
  // The loader calls the last argument once the device has answered, which lifts the --wait limit
  // so that a long transfer is not cut off halfway.
  const LoaderOutcome outcome = load(*link, host, [&host] { host.EndWaitLimit(); });
  // Closes the port for whichever outcome was returned, so the callbacks need not do it on their
  // early returns.
  link->SetActive(false);
  // Cancelled can mean Ctrl+C or an expired --wait; only the second gets the message about the
  // time being up. The exit status is the same for both.
  if (outcome == LoaderOutcome::Cancelled && host.WaitExpired()) {
    session.SetClosingMessage(session.ShowWaitExpired());
  }
  return ExitStatusOf(outcome);
}

class LoadACommand final : public Command {
 public:
  void Define(CLI::App& command) override {
    command.description(
        Tr("Load FILE into a device whose bootloader answers on address 240 (generic loader A).\n"
           "Needs --port: such devices are not searched for."));
    command.add_option("FILE", file_, Tr("the firmware image"))
        ->type_name("")
        ->required()
        ->check(NonEmpty());
    AddAmountOption(command, "--clock", clockHz_, kClockRule,
                    Tr("the device's clock frequency in Hz, which sets the baud rate (default\n"
                       "7372800: 4800 baud)"))
        ->type_name("HZ");
    // The option is kept because its count tells whether --type was given; 0 is a valid type code,
    // so type_ alone could not show that. The range 0-65535 also makes the later cast to uint16_t
    // lossless.
    typeOption_ = AddWholeNumberOption(command, "--type", type_, 0, 65535,
                                       Tr("the type code the device must report (0-65535)"))
                      ->type_name("N");
  }

  int Run(Session& session) override {
    const LoaderImage image = ReadImage(file_);
    // Capturing by reference is sound because RunLoader calls this function before it returns,
    // while `image` is still alive.
    return RunLoader(session, "load-a", [&](TSL_RS& link, Host&, const LoaderAnswered& answered) {
      return RunLoaderA(link, image, typeOption_->count() > 0, clockHz_,
                        static_cast<uint16_t>(type_), answered);
    });
  }

 private:
  std::string file_;
  double clockHz_ = kDefaultClockHz;
  uint64_t type_ = 0;
  // Set by Define and owned by the CLI::App, so Run depends on Define having been called and on
  // that App still existing.
  CLI::Option* typeOption_ = nullptr;
};

class LoadBCommand final : public Command {
 public:
  void Define(CLI::App& command) override {
    command.description(
        Tr("Load FILE into a device whose bootloader answers on address 241 (generic loader B) at\n"
           "115200 baud. Needs --port: such devices are not searched for."));
    command.add_option("FILE", file_, Tr("the firmware image"))
        ->type_name("")
        ->required()
        ->check(NonEmpty());
    typeOption_ = AddWholeNumberOption(command, "--type", type_, 0, 65535,
                                       Tr("with --revision: the type code the device must report\n"
                                          "(0-65535)"))
                      ->type_name("N");
    revisionOption_ =
        AddWholeNumberOption(command, "--revision", revision_, 0, 15,
                             Tr("with --type: the revision the device must report (0-15)"))
            ->type_name("N");
  }

  int Run(Session& session) override {
    const bool checkType = typeOption_->count() > 0;
    // Both options or neither: --type 5 alone gives true against false and is refused, before the
    // file is read.
    if (checkType != (revisionOption_->count() > 0)) {
      throw UsageError(std::string(Tr(text::kCliLoaderCheckNeedsBoth.data())));
    }
    const LoaderImage image = ReadImage(file_);
    return RunLoader(session, "load-b",
                     [&](TSL_RS& link, Host& host, const LoaderAnswered& answered) {
                       // Loader B works on a port its caller has opened.
                       link.SetActive(true);
                       // A failed opening shows up in Opened rather than in a return value.
                       // LinkFailed then becomes kExitFailed in ExitStatusOf.
                       if (!link.Opened) {
                         host.ShowError(session.PortUnavailableText(link.PortNumber));
                         return LoaderOutcome::LinkFailed;
                       }
                       // One flag covers both checks, since the test above made sure the two
                       // options come together. Without them it is false and both codes are passed
                       // as 0. The option ranges fit the casts: 65535 in 16 bits, 15 in 8.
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
