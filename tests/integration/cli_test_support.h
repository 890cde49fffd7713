#pragma once

// Running corvane-cli as a process against corvane-sim.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/file_contents.h"
#include "support/sim_process.h"
#include "support/temp_dir.h"

extern char** environ;

namespace corvane::testing {

inline ProcessResult RunCli(const std::vector<std::string>& args, int timeoutMs = 60000) {
  return RunProcess(CORVANE_CLI_PATH, args, timeoutMs);
}

inline void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A ".rom" image of `size` bytes for corvane-sim's default device (type 1, version 0x0100)
// at 0x9D000000, every row different.
inline std::vector<uint8_t> RomImage(size_t size, uint8_t type = 1, uint16_t version = 0x0100) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 2048 + 1);
  if (size >= 7) {
    const uint8_t trailer[] = {
        type, static_cast<uint8_t>(version), static_cast<uint8_t>(version >> 8), 0x00, 0x00, 0x00,
        0x9D};
    std::copy(std::begin(trailer), std::end(trailer), bytes.end() - 7);
  }
  return bytes;
}

// How many requests of each command the emulator's trace shows it received.
inline std::map<int, int> ReceivedCommands(const std::filesystem::path& trace) {
  std::map<int, int> counts;
  std::istringstream lines(FileText(trace));
  for (std::string line; std::getline(lines, line);) {
    const size_t rx = line.find(" RX ");
    if (rx == std::string::npos) continue;
    std::istringstream bytes(line.substr(rx + 4));
    std::string byte;
    for (int i = 0; i <= 4 && bytes >> byte; ++i) {
      if (i == 4) ++counts[std::stoi(byte, nullptr, 16)];
    }
  }
  return counts;
}

// corvane-cli running in the background, with its output in files, for tests that signal it.
class CliProcess {
 public:
  explicit CliProcess(const std::vector<std::string>& args) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, (dir_.path() / "out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (dir_.path() / "err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all{CORVANE_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, CORVANE_CLI_PATH, &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  ~CliProcess() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  void Interrupt() { ::kill(pid_, SIGINT); }
  // The exit status once it has ended within `timeoutMs`; -1 while it still runs.
  int Wait(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!status_) {
      int raw = 0;
      if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return *status_;
  }
  std::string Out() const { return FileText(dir_.path() / "out"); }
  std::string Err() const { return FileText(dir_.path() / "err"); }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// corvane-cli running in the background with its standard output and error on pipes that the
// test reads as the program writes them, and may close to make that output go away.
class PipedCli {
 public:
  enum Stream { kOut = 0, kErr = 1 };

  explicit PipedCli(const std::vector<std::string>& args) {
    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> all{CORVANE_CLI_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, CORVANE_CLI_PATH, &actions, nullptr, argv.data(), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    fds_[kOut] = out[0];
    fds_[kErr] = err[0];
  }
  ~PipedCli() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    Close(kOut);
    Close(kErr);
  }
  PipedCli(const PipedCli&) = delete;
  PipedCli& operator=(const PipedCli&) = delete;

  // Reads both streams until a whole line of `stream` is one that `wanted` takes (true), the
  // stream ends or `timeoutMs` pass (false).
  bool WaitFor(Stream stream, const std::function<bool(const std::string& line)>& wanted,
               int timeoutMs = 60000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t looked = 0;  // the lines before this have been looked at
    for (;;) {
      const std::string& text = text_[stream];
      for (size_t end = text.find('\n', looked); end != std::string::npos;
           end = text.find('\n', looked)) {
        if (wanted(text.substr(looked, end - looked))) return true;
        looked = end + 1;
      }
      if (fds_[stream] < 0 || std::chrono::steady_clock::now() > deadline) return false;
      ReadSome(50);
    }
  }
  bool WaitFor(Stream stream, std::string_view part, int timeoutMs = 60000) {
    return WaitFor(
        stream, [part](const std::string& line) { return line.find(part) != std::string::npos; },
        timeoutMs);
  }
  // The test stops reading `stream`: the program's next write to it fails.
  void Close(Stream stream) {
    if (fds_[stream] >= 0) ::close(fds_[stream]);
    fds_[stream] = -1;
  }
  void Signal(int signal) { ::kill(pid_, signal); }
  // Reads on until the program has ended; its exit status (128 + the signal when one ended
  // it), or -1 when it still runs after `timeoutMs`.
  int Wait(int timeoutMs = 120000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!status_) {
      int raw = 0;
      if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) return -1;
      ReadSome(10);
    }
    while (fds_[kOut] >= 0 || fds_[kErr] >= 0) ReadSome(1000);
    return *status_;
  }
  const std::string& Out() const { return text_[kOut]; }
  const std::string& Err() const { return text_[kErr]; }

 private:
  void ReadSome(int waitMs) {
    pollfd pfds[2];
    for (int i = 0; i < 2; ++i) pfds[i] = {fds_[i], POLLIN, 0};
    if (::poll(pfds, 2, waitMs) <= 0) {
      // A program that ended with nothing more to say leaves the streams at their end.
      if (status_) {
        Close(kOut);
        Close(kErr);
      }
      return;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds_[i] < 0 || !(pfds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds_[i], buffer, sizeof buffer);
      if (n > 0) {
        text_[i].append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        Close(static_cast<Stream>(i));
      }
    }
  }

  pid_t pid_ = -1;
  int fds_[2] = {-1, -1};
  std::string text_[2];
  std::optional<int> status_;
};

}  // namespace corvane::testing
