// Every device of the line is served by a thread of its own, so that a device busy with a
// slow reply, a flash page or its absence after a reset never holds up the others: the point
// of the line is several devices served at once. The tree, the tty numbers and standard output
// are shared and change under one lock, in the order the devices come and go.
#include "app/line_mode.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "app/run_support.h"
#include "base/errors.h"
#include "base/format.h"
#include "device/device_server.h"
#include "device/line_tree.h"
#include "device/tty_numbers.h"
#include "platform/files.h"
#include "platform/translation.h"

namespace corvane::sim {
namespace {

struct LineDevice {
  unsigned port = 0;
  std::unique_ptr<SimDevice> device;
  std::unique_ptr<DeviceServer> server;
  std::unique_ptr<FILE, int (*)(FILE*)> trace{nullptr, fclose};
  std::optional<unsigned> tty;  // its ttyACM number while it is on the line
  std::thread thread;
};

class Line {
 public:
  explicit Line(const std::string& root) : tree_(PathFromUtf8(root)) {}

  LineTree& Tree() { return tree_; }

  // Puts the device on the line under the lowest free ttyACM number, leading to `pty`.
  void Show(LineDevice& d, const std::string& pty) {
    std::lock_guard lock(mutex_);
    const unsigned number = numbers_.Take();
    const std::string location = LineTree::Location(d.port);
    try {
      tree_.ShowTty(d.port, number, pty);
    } catch (const std::exception& e) {
      tree_.HideTty(d.port, number);
      numbers_.Give(number);
      Say(FormatValues(Tr("%1 cannot come on the line: %2"), {location, e.what()}));
      return;
    }
    d.tty = number;
    d.device->Trace().Note(location + " is " + LineTree::TtyName(number));
    Print(location + " " + LineTree::TtyName(number) + " " + pty);
  }

  // Takes the device's tty out of the tree and frees its number.
  void Hide(LineDevice& d) {
    std::lock_guard lock(mutex_);
    if (!d.tty) return;
    tree_.HideTty(d.port, *d.tty);
    numbers_.Give(*d.tty);
    Print(LineTree::Location(d.port) + " " + LineTree::TtyName(*d.tty) + " gone");
    d.tty.reset();
  }

  void Print(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex mutex_;
  LineTree tree_;
  TtyNumbers numbers_;
};

}  // namespace

std::string LineFileName(const std::string& file, const std::string& location) {
  if (file.empty()) return file;
  const std::filesystem::path path = PathFromUtf8(file);
  std::filesystem::path named = path;
  named.replace_filename(PathToUtf8(path.stem()) + "." + location + PathToUtf8(path.extension()));
  return PathToUtf8(named);
}

int RunLine(const SimOptions& options, int stopFd) {
  std::unique_ptr<Line> line;
  try {
    line = std::make_unique<Line>(options.root);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "corvane-sim: --root %s\n", e.what());
    return 2;
  }

  std::vector<LineDevice> devices(options.line.size());
  for (size_t i = 0; i < devices.size(); ++i) {
    LineDevice& d = devices[i];
    d.port = static_cast<unsigned>(i + 1);
    d.device = std::make_unique<SimDevice>(options.line[i]);
    if (!TraceInto(*d.device, LineFileName(options.trace, LineTree::Location(d.port)), d.trace)) {
      return 2;
    }
    try {
      d.server = std::make_unique<DeviceServer>(*d.device);
      d.server->SetPrecisePauses(false);
      char serial[16];
      std::snprintf(serial, sizeof serial, "CVSIM%02u", d.port);
      line->Tree().AddUsbDevice(d.port, serial);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "corvane-sim: %s: %s\n", LineTree::Location(d.port).c_str(), e.what());
      return 1;
    }
    Line* shared = line.get();
    d.server->ReplugAfterReset(
        *options.line[i].replugAfterResetMs, [shared, &d] { shared->Hide(d); },
        [shared, &d](const std::string& pty) { shared->Show(d, pty); });
    line->Show(d, d.server->Path());
  }
  const std::string root = PathToUtf8(line->Tree().Root());
  line->Print("CORVANE_SYSFS_ROOT=" + root +
              " CORVANE_DEV_ROOT=" + PathToUtf8(line->Tree().DevRoot()));

  for (LineDevice& d : devices) {
    d.thread = std::thread([&d, shared = line.get()] {
      if (d.server->Serve() == DeviceServer::End::HungUp) {
        Say(FormatValues(Tr("%1: the line was hung up as the fault asked; the device stays away"),
                         {LineTree::Location(d.port)}));
        shared->Hide(d);
      }
    });
  }
  WaitForTheEnd(stopFd);
  for (LineDevice& d : devices) d.server->Stop();
  for (LineDevice& d : devices) d.thread.join();
  line->Tree().Remove();

  bool saved = true;
  for (LineDevice& d : devices) {
    d.server.reset();
    const std::string location = LineTree::Location(d.port);
    saved = SaveDevice(*d.device, LineFileName(options.saveSettings, location),
                       LineFileName(options.saveFlash, location)) &&
            saved;
  }
  return saved ? 0 : 1;
}

}  // namespace corvane::sim
