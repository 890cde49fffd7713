// corvane-sim: the device emulator as a program.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "app/command_line.h"
#include "app/gadget_mode.h"
#include "app/line_mode.h"
#include "app/run_support.h"
#include "base/errors.h"
#include "base/format.h"
#include "device/device_server.h"
#include "device/trace.h"
#include "platform/files.h"
#include "platform/translation.h"

namespace corvane::sim {
namespace {

int gStopFd = -1;

void OnStopSignal(int) {
  const char byte = 1;
  if (gStopFd >= 0) [[maybe_unused]]
    ssize_t n = ::write(gStopFd, &byte, 1);
}

void InstallSignals(int stopFd) {
  gStopFd = stopFd;
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  // A vanished reader or a background job's terminal must not stop the emulator.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGTTIN, SIG_IGN);
  signal(SIGTTOU, SIG_IGN);
}

// Makes `link` a symbolic link to `target`. An existing symbolic link (left by an emulator
// that was killed) is replaced; any other file there is left alone and refused.
bool MakeLink(const std::string& link, const std::string& target) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const auto status = fs::symlink_status(link, ec);
  if (fs::exists(status)) {
    if (!fs::is_symlink(status)) {
      Say(FormatValues(Tr("--link %1: a file of that name exists and is not a symbolic link; "
                          "it is left alone"),
                       {link}));
      return false;
    }
    fs::remove(link, ec);
  }
  fs::create_symlink(target, link, ec);
  if (ec) {
    std::fprintf(stderr, "corvane-sim: --link %s: %s\n", link.c_str(), ec.message().c_str());
    return false;
  }
  return true;
}

void RemoveLink(const std::string& link, const std::string& target) {
  std::error_code ec;
  if (std::filesystem::read_symlink(link, ec) == target && !ec) std::filesystem::remove(link, ec);
}

int Run(int argc, char** argv) {
  UseUserLanguage("corvane");
  int status = 0;
  auto options = ParseCommandLine(argc, argv, status);
  if (!options) return status;
  if (!options->line.empty()) {
    int stopFds[2];
    if (pipe2(stopFds, O_CLOEXEC | O_NONBLOCK) != 0) {
      Say(Tr("cannot create a pipe"));
      return 1;
    }
    InstallSignals(stopFds[1]);
    return options->usbGadget ? RunGadgets(*options, stopFds[0]) : RunLine(*options, stopFds[0]);
  }

  SimDevice device(options->config);
  std::unique_ptr<FILE, int (*)(FILE*)> trace(nullptr, fclose);
  if (!TraceInto(device, options->trace, trace)) return 2;
  std::unique_ptr<DeviceServer> server;
  try {
    server = std::make_unique<DeviceServer>(device);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "corvane-sim: %s\n", e.what());
    return 1;
  }
  InstallSignals(server->StopFd());
  if (!options->link.empty() && !MakeLink(options->link, server->Path())) return 2;
  if (options->config.replugAfterResetMs) {
    const std::string link = options->link;
    DeviceServer* serving = server.get();
    SimTrace& notes = device.Trace();
    server->ReplugAfterReset(
        *options->config.replugAfterResetMs,
        [link, serving] {
          if (!link.empty()) RemoveLink(link, serving->Path());
        },
        [link, &notes](const std::string& path) {
          // The moment a host can see the port again, for the replug benchmark: with a link
          // that is when the link is made, not when the terminal opens.
          if (!link.empty() && MakeLink(link, path)) notes.Note("the link " + link + " is back");
          std::printf("%s\n", path.c_str());
          std::fflush(stdout);
        });
  }

  std::printf("%s\n", server->Path().c_str());
  std::fflush(stdout);

  const DeviceServer::End end = server->Serve(STDIN_FILENO);
  if (end == DeviceServer::End::HungUp) {
    Say(Tr("the line was hung up as the fault asked; stopping"));
  } else if (end == DeviceServer::End::InputClosed) {
    // Says why a copy started with its input at an end (a background job in a script gets
    // /dev/null) stops at once.
    Say(Tr("standard input ended; stopping"));
  }
  if (!options->link.empty()) RemoveLink(options->link, server->Path());
  server.reset();

  const bool saved = SaveDevice(device, options->saveSettings, options->saveFlash);
  return saved ? 0 : 1;
}

}  // namespace
}  // namespace corvane::sim

int main(int argc, char** argv) {
  return corvane::sim::Run(argc, argv);
}
