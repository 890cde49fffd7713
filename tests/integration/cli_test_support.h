#pragma once

// Running corvane-cli as a process against corvane-sim.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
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

}  // namespace corvane::testing
