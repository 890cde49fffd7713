/*
 * Turns the command line into a SimOptions, or into a printed message and an exit status. CLI11
 * first gathers the options, numbers mostly as plain text; the checks after the parse then refuse
 * bad combinations, convert the numbers and fill one common SimConfig. For a line of devices that
 * config is copied once per hub port, and the values given for single devices are laid over the
 * copies, so the order of these steps matters. Mistakes found on the way are thrown as UsageError
 * and end in one place, on standard error with status 2.
 */
#include "app/command_line.h"

#include <CLI/CLI.hpp>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/errors.h"
#include "base/format.h"
#include "base/number_text.h"
#include "cli/help_formatter.h"
#include "cli/usage_error_text.h"
#include "device/line_settings.h"
#include "device/sample_settings.h"
#include "platform/files.h"
#include "platform/translation.h"

namespace corvane::sim {
namespace {

constexpr size_t kHelpColumn = 32;

// Settings memory is 4096 bytes; a little more is read so a wrong size gets its own message.
constexpr uint64_t kSettingsFileReadLimit = 64 * 1024;

// Upper limits passed to Number. Each fits in 32 bits, so the casts to uint32_t further down lose
// nothing; 10000000 microseconds are 10 seconds and 600000 milliseconds are 10 minutes.
constexpr uint64_t kLargestFlash = 64u * 1024 * 1024;
constexpr uint64_t kLongestReplyDelayUs = 10000000;
constexpr uint64_t kLongestResetSilenceMs = 600000;
constexpr uint64_t kMostLineDevices = 32;
constexpr uint32_t kDefaultReplugMs = 300;

// Carries the complete message to the catch at the end of ParseCommandLine. It does not derive
// from std::exception, so a handler for that type would miss it.
struct UsageError {
  std::string text;
};

// Accepts 0 to `max`, both included, and throws for anything else. Callers that cannot use 0, such
// as --line and --flash-size, test for it themselves.
uint64_t Number(const std::string& option, const std::string& text, uint64_t max) {
  const auto value = ParseWholeNumber(text, 0, max);
  if (!value) throw UsageError{cli::BadNumberUsage(option, text, cli::WholeNumberWanted(0, max))};
  return *value;
}

void CheckWritableFolder(const std::string& option, const std::string& file) {
  // Empty means the option was not given.
  if (file.empty()) return;
  std::error_code ec;
  // Making the path absolute first gives a bare name such as "out.bin" the current directory as
  // its parent instead of an empty path. The test is that the folder exists, not that a file can
  // be created in it.
  const auto folder = std::filesystem::absolute(PathFromUtf8(file), ec).parent_path();
  if (ec || !std::filesystem::is_directory(folder, ec)) {
    throw UsageError{FormatValues(Tr("%1 %2: the folder does not exist"), {option, file})};
  }
}

// The options that belong to the bootloader have no meaning for a generic loader, and those
// of loader b none for the bootloader or loader a; a command line that mixes them is a mistake.
void CheckLoaderOptions(LoaderKind kind, const CLI::App& app) {
  // app.count tells whether the option was typed at all, so naming one is refused even when its
  // value equals the default. The names have to match options registered with `app`, because CLI11
  // throws for a name it does not know.
  if (kind != LoaderKind::None) {
    for (const char* name :
         {"--device-version", "--flash-size", "--settings", "--save-settings", "--flash-timing",
          "--reset-silence", "--replug-after-reset", "--new-firmware-resets-settings",
          "--new-firmware-layout", "--type-after-reset", "--version-after-reset"}) {
      if (app.count(name))
        throw UsageError{FormatValues(Tr("%1 belongs to the bootloader, not to --loader"), {name})};
    }
  }
  if (kind != LoaderKind::B) {
    for (const char* name : {"--revision", "--kept-bytes"}) {
      if (app.count(name)) {
        throw UsageError{FormatValues(Tr("%1 belongs to --loader b"), {name})};
      }
    }
  }
}

// The options that only make sense for one device on its own terminal, or only for a line.
void CheckLineOptions(bool line, bool usbGadget, const CLI::App& app) {
  // Tested before the line rules, because a gadget run also counts as a line and would otherwise
  // accept --root.
  if (usbGadget && app.count("--root")) {
    throw UsageError{
        Tr("--root is for the tree of --line; a USB gadget is found in the "
           "system's own")};
  }
  // `line` is also true for --usb-gadget without --line, which is treated as a line of one, so
  // these options are refused there too.
  if (line) {
    for (const char* name : {"--link", "--replug-after-reset", "--loader"}) {
      if (app.count(name)) {
        throw UsageError{FormatValues(Tr("%1 is for one device; with --line every device leaves "
                                         "the line at the reset (--replug-ms) and is found in "
                                         "--root"),
                                      {name})};
      }
    }
    // Gadgets show up in the system's own tree, so they are the one kind of line that needs no
    // folder.
    if (!usbGadget && !app.count("--root")) {
      throw UsageError{Tr("--line needs --root DIR for its sysfs tree")};
    }
  } else {
    for (const char* name : {"--root", "--replug-ms"}) {
      if (app.count(name)) throw UsageError{FormatValues(Tr("%1 belongs to --line"), {name})};
    }
  }
}

// An option given as N for every device or, with --line, as K:N for the device at hub port K.
// Values for every device go first, whatever the order on the command line, so that a K:N
// always wins over an N.
template <typename Apply>
void PerDevice(const std::string& option, const std::vector<std::string>& texts, uint64_t max,
               size_t lineSize, Apply apply) {
  // A `lineSize` of 0 stands for a single device without a line, where a second value would have
  // no device to go to.
  if (lineSize == 0 && texts.size() > 1) {
    throw UsageError{
        FormatValues(Tr("%1 is given once, or once per device with --line"), {option})};
  }
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& text : texts) {
      const auto colon = text.find(':');
      // Pass 0 takes the plain values and pass 1 the K:N ones. With "--type 3:7 --type 2", every
      // device first gets 2, then device 3 gets 7.
      if ((colon == std::string::npos) != (pass == 0)) continue;
      if (colon == std::string::npos) {
        // No port tells `apply` that the value is for every device.
        apply(std::nullopt, Number(option, text, max));
        continue;
      }
      if (lineSize == 0) {
        throw UsageError{FormatValues(Tr("%1 %2: K:N is for a device of --line"), {option, text})};
      }
      // Ports count from 1, so a K of 0 is refused along with one beyond the line.
      const auto port = ParseWholeNumber(text.substr(0, colon), 1, lineSize);
      if (!port) {
        throw UsageError{FormatValues(Tr("%1 %2: the device K is a hub port of the line, 1 to %3"),
                                      {option, text, std::to_string(lineSize)})};
      }
      // "2:0x10" arrives here as port 2 and the value 16. The port stays 1-based; the caller
      // subtracts 1 when it indexes the line.
      apply(static_cast<size_t>(*port), Number(option, text.substr(colon + 1), max));
    }
  }
}

std::array<uint8_t, 6> KeptBytes(const std::string& text) {
  std::array<uint8_t, 6> bytes{};
  // The length is settled first, because the loop reads two characters for each of six bytes and
  // would otherwise run past a short text.
  bool good = text.size() == 12;
  for (size_t i = 0; good && i < bytes.size(); ++i) {
    // Each pair is read as one hexadecimal byte: "DE" becomes "0xDE", which is 222.
    auto value = ParseWholeNumber("0x" + text.substr(2 * i, 2), 0, 0xFF);
    // Both characters are checked as hex digits as well, so a sign or a space cannot slip in
    // through the number parser. The cast is needed because isxdigit is undefined for negative
    // char values.
    good = value.has_value() && std::isxdigit(static_cast<unsigned char>(text[2 * i])) &&
           std::isxdigit(static_cast<unsigned char>(text[2 * i + 1]));
    if (good) bytes[i] = static_cast<uint8_t>(*value);
  }
  if (!good) {
    throw UsageError{
        FormatValues(Tr("--kept-bytes needs 12 hex digits (six bytes), not \"%1\""), {text})};
  }
  return bytes;
}

}  // namespace

// Goes to standard error, since standard output carries the terminal's path for whoever reads it.
// The line is built whole and written in one call, and a percent sign in the text has no special
// meaning.
void Say(const std::string& text) {
  const std::string line = "corvane-sim: " + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// Returns nullopt when the program should end at once with `exitStatus`: 0 after help or version,
// 2 after a usage error. With options returned, `exitStatus` is 0 as well, so the caller has to
// test the result and not the status.
std::optional<SimOptions> ParseCommandLine(int argc, char** argv, int& exitStatus) {
  CLI::App app{
      Tr("corvane-sim: the device's bootloader on a pseudo-terminal, for trying and testing\n"
         "Corvane without hardware. Prints the terminal's path as its first line, then serves\n"
         "until SIGINT, SIGTERM or the end of standard input. With --line it plays several\n"
         "devices behind one USB hub, in a sysfs and /dev tree of their own."),
      "corvane-sim"};
  // Has to come before the column width, which is set on the formatter installed here.
  app.formatter(cli::MakeHelpFormatter());
  // The same text on every terminal, so that the README can show it word for word.
  app.get_formatter()->column_width(kHelpColumn);
  app.set_help_flag("-h,--help", Tr("print this help and exit"));
  app.set_version_flag("--version", "corvane-sim " CORVANE_VERSION,
                       Tr("print the program's version and exit"));
  app.footer(
      Tr("Numbers are decimal, or hexadecimal with 0x.\n"
         "Exit status: 0 stopped and every file saved, 1 the terminal could not be made or a file\n"
         "not saved, 2 a bad command line or a --link, --root or --trace that cannot be made."));
  // These are bound as text rather than numbers so that Number can apply its own ranges and
  // messages. An empty string later means that the option was not given, and the default stays.
  std::string flashSize, replyDelay, resetSilence, loader, revision, keptBytes;
  std::string replugAfterReset, newLayout, lineSize;
  // Lists, because with --line each of these may be given once for every device and again as K:N
  // for single ones. TakeAll keeps all the values; PerDevice sorts them out.
  std::vector<std::string> type, version, typeAfterReset, versionAfterReset, replugMs;
  std::vector<std::string> faults;
  SimOptions options;
  app.add_option("--line", lineSize,
                 Tr("play N devices (1-32) behind one USB hub, each on a terminal of its own\n"
                    "and with flash and settings of its own (the first two bytes of every\n"
                    "region hold 'L' and the device's hub port K), in a sysfs and /dev tree in\n"
                    "--root; prints a line per device (its location, tty and terminal), then\n"
                    "the environment that points Corvane at the tree, and a line whenever a\n"
                    "device leaves the line (\"1-1.K ttyACMn gone\") or comes back"))
      ->type_name("N");
  app.add_flag("--usb-gadget", options.usbGadget,
               Tr("play the devices (one, or those of --line) as USB devices on this\n"
                  "machine's own USB stack: Linux configfs gadgets, each on a free device\n"
                  "controller (dummy_hcd's, say), which the host's cdc_acm driver finds as a\n"
                  "ttyACM; prints a line per device once the host has found it (its USB\n"
                  "location, tty and the device side's node), \"LOCATION ttyACMn gone\" when\n"
                  "it leaves at the reset (--replug-ms) and the line again when it is back;\n"
                  "exit status 1 when the system cannot make the gadgets"));
  app.add_option("--root", options.root,
                 Tr("--line: the folder for the tree, made when missing; refused when it\n"
                    "holds files of its own. The device at hub port K is at location 1-1.K,\n"
                    "its tty is ttyACMn in DIR/class/tty and DIR/dev; removed at the end"))
      ->type_name("DIR");
  app.add_option("--replug-ms", replugMs,
                 Tr("--line: after the reset request a device leaves the line for MS\n"
                    "milliseconds (default 300) and comes back at its place under the lowest\n"
                    "free ttyACM number, as Linux names a replugged device; K:MS for device K\n"
                    "alone (repeatable)"))
      ->type_name("MS")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--type", type,
                 Tr("the device type the bootloader reports (0-255, default 1); with --loader\n"
                    "the type code the loader reports (0-0xFFFF, default 663 for a, 65 for b);\n"
                    "with --line K:N for device K alone (repeatable)"))
      ->type_name("N")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--device-version", version,
                 Tr("the firmware version the bootloader reports (0-0xFFFF, default 0x0100);\n"
                    "with --line K:N for device K alone (repeatable)"))
      ->type_name("N")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option(
         "--flash-size", flashSize,
         Tr("program flash in bytes from 0x1D000000, a multiple of 16384 (default 2097152)"))
      ->type_name("BYTES");
  app.add_option("--settings", options.settingsFile,
                 Tr("4096-byte file with the settings memory (default: a built-in sample)"))
      ->type_name("FILE");
  app.add_option("--save-settings", options.saveSettings,
                 Tr("write the settings memory here at exit; with --line, and with --save-flash\n"
                    "and --trace, a file per device with its location before the extension\n"
                    "(settings.bin: settings.1-1.2.bin)"))
      ->type_name("FILE");
  app.add_option("--save-flash", options.saveFlash,
                 Tr("write the flash here at exit: from 0x1D000000 to the highest programmed row;\n"
                    "with --loader from byte 0 to the highest programmed block, a block at\n"
                    "address X at byte X (a) or X / 1024 * 1536 (b); bytes never programmed are\n"
                    "0xFF"))
      ->type_name("FILE");
  app.add_option("--link", options.link, Tr("also make PATH a symbolic link to the terminal"))
      ->type_name("PATH");
  app.add_option("--trace", options.trace, Tr("write a line per frame, refusal and fault here"))
      ->type_name("FILE");
  app.add_option("--reply-delay-us", replyDelay, Tr("delay every reply by N microseconds"))
      ->type_name("N");
  // Bound straight into the common config, so with --line the flag reaches every device through
  // the copies made below.
  app.add_flag("--flash-timing", options.config.flashTiming,
               Tr("erasing a page takes 16 ms and programming a row 8.4 ms, as on the device"));
  app.add_option("--reset-silence", resetSilence,
                 Tr("after the reset request answer nothing for MS milliseconds, as a device\n"
                    "that restarts"))
      ->type_name("MS");
  app.add_option("--replug-after-reset", replugAfterReset,
                 Tr("after the reset request leave the line as a replugged USB device does:\n"
                    "close the terminal and remove the --link; MS milliseconds later come\n"
                    "back on a new terminal, make the --link again at the same path and\n"
                    "print the new terminal's path"))
      ->type_name("MS");
  app.add_flag("--new-firmware-resets-settings", options.config.resetsSettings,
               Tr("at the restart after a firmware update (00 55 FF AA in bytes 16 to 19\n"
                  "of the settings) clear every region of the table but its last 4 bytes,\n"
                  "as a new firmware whose settings were reset does"));
  app.add_option("--new-firmware-layout", newLayout,
                 Tr("at the restart after a firmware update set the region table's\n"
                    "LayoutVersion to N, as a new firmware with another settings layout"))
      ->type_name("N");
  app.add_option("--type-after-reset", typeAfterReset,
                 Tr("after the restart that follows the reset request report this device type\n"
                    "(0-255), as another device that came back on the port; with --line K:N\n"
                    "for device K alone (repeatable)"))
      ->type_name("N")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--version-after-reset", versionAfterReset,
                 Tr("after the restart that follows the reset request report this firmware\n"
                    "version (0-0xFFFF); with --line K:N for device K alone (repeatable)"))
      ->type_name("N")
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  // Each --fault takes a single value, so a following argument is not swallowed, while repeats add
  // up in `faults`.
  app.add_option("--fault", faults,
                 Tr("misbehave on requests with command number C: let N of them pass, then\n"
                    "act on K (default 1; 0: all that follow); repeatable. KIND is silent,\n"
                    "checksum, header, busy, runt, stall (for M ms), status (answer status V),\n"
                    "hangup, or corrupt (execute it with its last payload byte XOR V, default\n"
                    "1: on cmd=4 a wrong settings byte is stored); or, with the request\n"
                    "executed, late (the reply goes out M ms late, default 300, while later\n"
                    "requests are answered), short (the reply holds only the first V bytes of\n"
                    "its payload, default 0), duplicate (the reply goes out twice, M ms apart,\n"
                    "default 0) or overrun (cmd=7 only: the V bytes behind the stored region\n"
                    "are inverted too, default 255). With --line it acts on every device, or\n"
                    "with K: before KIND on device K alone"))
      ->type_name("KIND:cmd=C[:skip=N][:count=K][:value=V][:ms=M]")
      ->expected(1)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--loader", loader,
                 Tr("answer as a generic loader instead of the bootloader: a (address 240) or\n"
                    "b (address 241)"))
      ->type_name("a|b");
  app.add_option("--revision", revision, Tr("loader b: the revision it reports (0-15, default 0)"))
      ->type_name("N");
  app.add_option("--kept-bytes", keptBytes,
                 Tr("loader b: its six bytes of its own, 12 hex digits (default DEADBEEF0102)"))
      ->type_name("HEX");

  // The checks after the parse share this block, so their UsageErrors and CLI11's own errors both
  // end in the handlers below.
  try {
    // Help and version requests leave here as exceptions, so none of the checks below run for
    // them.
    app.parse(argc, argv);
    SimConfig& config = options.config;
    if (!loader.empty()) {
      if (loader == "a") {
        config.loader = LoaderKind::A;
        // Just the loader's default type; a --type on the command line replaces it further down.
        config.type = 663;
      } else if (loader == "b") {
        config.loader = LoaderKind::B;
        config.type = 65;
      } else {
        throw UsageError{FormatValues(Tr("--loader is a or b, not \"%1\""), {loader})};
      }
    }
    // Needs the loader kind, so it follows the choice of loader above.
    CheckLoaderOptions(config.loader, app);
    // A gadget run without --line becomes a line of one, so its device is set up along the same
    // path as those of a longer line.
    if (options.usbGadget && lineSize.empty()) lineSize = "1";
    const size_t lineCount = lineSize.empty() ? 0 : Number("--line", lineSize, kMostLineDevices);
    if (!lineSize.empty() && lineCount == 0) {
      throw UsageError{FormatValues(Tr("--line plays 1 to %1 devices, not 0"),
                                    {std::to_string(kMostLineDevices)})};
    }
    CheckLineOptions(lineCount > 0, options.usbGadget, app);
    if (!revision.empty()) {
      // The revision goes into the high four bits: 5 becomes 0x50, and the largest, 15, becomes
      // 0xF0 and still fits the byte.
      config.revisionByte = static_cast<uint8_t>(Number("--revision", revision, 15) << 4);
    }
    if (!keptBytes.empty()) config.keptBytes = KeptBytes(keptBytes);
    if (!flashSize.empty()) {
      const uint64_t size = Number("--flash-size", flashSize, kLargestFlash);
      // Zero needs a test of its own, as it divides evenly too. The default of 2097152 bytes is
      // 128 such pages.
      if (size == 0 || size % 16384 != 0) {
        throw UsageError{"--flash-size must be a whole number of 16384-byte pages, not " +
                         flashSize};
      }
      config.flashSize = static_cast<uint32_t>(size);
    }
    if (!replyDelay.empty()) {
      config.replyDelayUs =
          static_cast<uint32_t>(Number("--reply-delay-us", replyDelay, kLongestReplyDelayUs));
    }
    if (!resetSilence.empty()) {
      config.resetSilenceMs =
          static_cast<uint32_t>(Number("--reset-silence", resetSilence, kLongestResetSilenceMs));
    }
    if (!replugAfterReset.empty()) {
      config.replugAfterResetMs = static_cast<uint32_t>(
          Number("--replug-after-reset", replugAfterReset, kLongestResetSilenceMs));
    }
    if (!newLayout.empty()) {
      config.layoutAfterUpdate =
          static_cast<uint16_t>(Number("--new-firmware-layout", newLayout, 0xFFFF));
    }
    // A fault for one device of the line ("5:silent:cmd=5") is given to it once the line is
    // made.
    std::vector<std::pair<size_t, FaultSpec>> deviceFaults;
    // Faults are parsed after the loader and the line size are known, as both decide which ones
    // are allowed.
    for (const auto& given : faults) {
      std::string_view text = given;
      std::optional<size_t> faultPort;
      const size_t colon = text.find(':');
      // The text before the first colon is a port just when it consists of digits; in
      // "silent:cmd=5" it is the kind, and the whole text goes to the parser. The test for `colon
      // > 0` keeps an empty prefix from passing as digits.
      if (colon != std::string_view::npos && colon > 0 &&
          text.substr(0, colon).find_first_not_of("0123456789") == std::string_view::npos) {
        if (lineCount == 0) {
          throw UsageError{
              FormatValues(Tr("%1 %2: K:N is for a device of --line"), {"--fault", given})};
        }
        const auto port = ParseWholeNumber(text.substr(0, colon), 1, lineCount);
        if (!port) {
          throw UsageError{
              FormatValues(Tr("%1 %2: the device K is a hub port of the line, 1 to %3"),
                           {"--fault", given, std::to_string(lineCount)})};
        }
        faultPort = static_cast<size_t>(*port);
        // Drops the port, so "5:silent:cmd=5" reaches ParseFaultSpec as "silent:cmd=5". The view
        // still points into `faults`, which outlives it.
        text = text.substr(colon + 1);
      }
      std::string error;
      auto spec = ParseFaultSpec(text, error);
      if (!spec) throw UsageError{FormatValues(Tr("--fault %1: %2"), {text, error})};
      if (spec->kind == FaultKind::Status && config.loader != LoaderKind::None) {
        throw UsageError{
            FormatValues(Tr("--fault %1: a generic loader answers no status"), {text})};
      }
      if (spec->kind == FaultKind::Overrun && config.loader != LoaderKind::None) {
        throw UsageError{
            FormatValues(Tr("--fault %1: a generic loader has no settings memory"), {text})};
      }
      if (faultPort) {
        // Held back because options.line is still empty at this point.
        deviceFaults.emplace_back(*faultPort, *spec);
      } else {
        // A fault without a port goes into the common config and so into every copy made for the
        // line.
        config.faults.push_back(*spec);
      }
    }
    if (!options.settingsFile.empty()) {
      try {
        config.settings = ReadWholeFile(PathFromUtf8(options.settingsFile), kSettingsFileReadLimit);
      } catch (const Error& e) {
        // Turns a file that cannot be read into a usage error, so it ends with status 2 like any
        // other bad argument.
        throw UsageError{FormatValues(Tr("--settings: %1"), {e.what()})};
      }
      if (config.settings.size() != 4096) {
        throw UsageError{
            FormatValues(Tr("--settings %1: the settings memory is 4096 bytes, the file has %2"),
                         {options.settingsFile, std::to_string(config.settings.size())})};
      }
    }
    // The common config serves as the template from here on. A value meant for every device has to
    // be in it before this loop, or be set through perDevice after it.
    if (lineCount > 0) {
      // The sample is filled in here just for a line, whose devices each need settings to derive
      // their own from. For a single device without --settings, config.settings stays empty.
      const std::vector<uint8_t> settings =
          config.settings.empty() ? SampleSettings() : config.settings;
      for (size_t port = 1; port <= lineCount; ++port) {
        SimConfig device = config;
        device.settings = LineDeviceSettings(settings, static_cast<unsigned>(port));
        // Every device of a line leaves it after the reset request, so the delay gets a value even
        // without --replug-ms, which may replace it below.
        device.replugAfterResetMs = kDefaultReplugMs;
        options.line.push_back(std::move(device));
      }
      // The port was checked against the line size when the fault was read, so `port - 1` is a
      // valid index.
      for (const auto& [port, spec] : deviceFaults) options.line[port - 1].faults.push_back(spec);
    }
    // Sets a value in the single device's config, or in every device of the line or one.
    auto perDevice = [&](const char* option, const std::vector<std::string>& texts, uint64_t max,
                         auto set) {
      // The setters below can narrow their values without loss, because PerDevice has already held
      // each one to the `max` given with it.
      PerDevice(option, texts, max, lineCount, [&](std::optional<size_t> port, uint64_t value) {
        // Without a line the value goes into options.config itself, and `port` is never set, since
        // PerDevice refuses K:N there.
        if (lineCount == 0) {
          set(config, value);
        } else if (port) {
          set(options.line[*port - 1], value);
        } else {
          for (SimConfig& device : options.line) set(device, value);
        }
      });
    };
    // These calls have to follow the creation of options.line; earlier, a K:N would index an empty
    // list and a plain N would reach no device. The bootloader's type is limited to one byte, a
    // loader's to two.
    perDevice("--type", type, config.loader == LoaderKind::None ? 255 : 0xFFFF,
              [](SimConfig& c, uint64_t v) { c.type = static_cast<uint16_t>(v); });
    perDevice("--device-version", version, 0xFFFF,
              [](SimConfig& c, uint64_t v) { c.version = static_cast<uint16_t>(v); });
    // Stored in a single byte, hence the limit of 0xFF; this option is refused with --loader, so
    // the wider loader types do not arise.
    perDevice("--type-after-reset", typeAfterReset, 0xFF,
              [](SimConfig& c, uint64_t v) { c.typeAfterReset = static_cast<uint8_t>(v); });
    perDevice("--version-after-reset", versionAfterReset, 0xFFFF,
              [](SimConfig& c, uint64_t v) { c.versionAfterReset = static_cast<uint16_t>(v); });
    // Without a line the list is empty here, as CheckLineOptions has refused the option, so a
    // --replug-after-reset value is left alone.
    perDevice("--replug-ms", replugMs, kLongestResetSilenceMs,
              [](SimConfig& c, uint64_t v) { c.replugAfterResetMs = static_cast<uint32_t>(v); });
    // Output folders are checked before the simulator starts, so a mistyped path shows up now and
    // not when the files are saved at exit.
    CheckWritableFolder("--save-settings", options.saveSettings);
    CheckWritableFolder("--save-flash", options.saveFlash);
    CheckWritableFolder("--trace", options.trace);
    CheckWritableFolder("--link", options.link);
  } catch (const CLI::CallForHelp&) {
    // Help was asked for, so it goes to standard output, with status 0. This handler and the one
    // for the version must stay ahead of ParseError, their common base class, which would
    // otherwise report both as errors.
    std::fputs(app.help().c_str(), stdout);
    exitStatus = 0;
    return std::nullopt;
  } catch (const CLI::CallForVersion& version) {
    // CLI11 carries the version text as the exception's message.
    std::printf("%s\n", version.what());
    exitStatus = 0;
    return std::nullopt;
  } catch (const CLI::ParseError& e) {
    // CLI11's own errors, such as an unknown option, get a pointer to --help; a UsageError already
    // names the option and what is wrong with it.
    Say(cli::UsageErrorText(e) + "\n" + Tr("Run corvane-sim --help to see the options."));
    exitStatus = 2;
    return std::nullopt;
  } catch (const UsageError& e) {
    Say(e.text);
    exitStatus = 2;
    return std::nullopt;
  }
  exitStatus = 0;
  return options;
}

}  // namespace corvane::sim
