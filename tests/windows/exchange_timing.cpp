// Measures what waiting for reply bytes adds to an exchange. It runs cmdConnect exchanges
// against a bootloader (corvane-sim) twice: once through the system's serial code as the link
// uses it, which waits for readability between reads, and once with every wait replaced by
// an immediate return, so that the link polls the port without pause. Polling takes each
// byte as soon as the system can deliver it; the difference of the two medians is the
// waiting that the readiness wait adds to one exchange.
//
// Usage: corvane_exchange_timing PORT [EXCHANGES]
//   PORT  COMn, a number n, or a device path
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "link/link_error.h"
#include "link/tsl_rs.h"
#include "platform/clock.h"
#include "platform/port_table.h"
#include "platform/serial_port.h"
#include "support/fake_priority.h"
#include "support/scripted_host.h"

namespace corvane::testing {
namespace {

// A port whose wait can be switched to return at once: the link then reads in a tight loop.
class SwitchablePort final : public SerialPort {
 public:
  SwitchablePort(std::unique_ptr<SerialPort> inner, const bool& polling)
      : inner_(std::move(inner)), polling_(polling) {}
  void SetQueueSizes(uint32_t input, uint32_t output) override {
    inner_->SetQueueSizes(input, output);
  }
  bool GetLineSettings(LineSettings& settings) override {
    return inner_->GetLineSettings(settings);
  }
  bool SetLineSettings(const LineSettings& settings) override {
    return inner_->SetLineSettings(settings);
  }
  void SetImmediateReadTimeouts() override { inner_->SetImmediateReadTimeouts(); }
  void SetDTR() override { inner_->SetDTR(); }
  void SetRTS() override { inner_->SetRTS(); }
  void ClearRTS() override { inner_->ClearRTS(); }
  void PurgeInput() override { inner_->PurgeInput(); }
  void PurgeOutput() override { inner_->PurgeOutput(); }
  void PurgeInputAndOutput() override { inner_->PurgeInputAndOutput(); }
  int ReadByte(uint8_t& byte) override { return inner_->ReadByte(byte); }
  size_t Write(const uint8_t* data, size_t size) override { return inner_->Write(data, size); }
  bool WaitReadable(uint32_t ms) override { return polling_ ? false : inner_->WaitReadable(ms); }

 private:
  std::unique_ptr<SerialPort> inner_;
  const bool& polling_;
};

class SwitchablePorts final : public PortSystem {
 public:
  explicit SwitchablePorts(PortSystem& inner) : inner_(inner) {}
  bool Probe(int number) override { return inner_.Probe(number); }
  std::unique_ptr<SerialPort> Open(int number) override {
    auto port = inner_.Open(number);
    return port ? std::make_unique<SwitchablePort>(std::move(port), polling) : nullptr;
  }
  std::string Describe(int number) const override { return inner_.Describe(number); }

  bool polling = false;

 private:
  PortSystem& inner_;
};

struct Figures {
  double median = 0, mean = 0, p95 = 0, min = 0, max = 0;
};

Figures Summarise(std::vector<double> micros) {
  Figures figures;
  if (micros.empty()) return figures;
  std::sort(micros.begin(), micros.end());
  figures.median = micros[micros.size() / 2];
  figures.mean =
      std::accumulate(micros.begin(), micros.end(), 0.0) / static_cast<double>(micros.size());
  figures.p95 = micros[micros.size() * 95 / 100];
  figures.min = micros.front();
  figures.max = micros.back();
  return figures;
}

void Print(const char* name, const Figures& f) {
  std::printf("%-16s median %8.1f us  mean %8.1f us  p95 %8.1f us  min %8.1f us  max %8.1f us\n",
              name, f.median, f.mean, f.p95, f.min, f.max);
}

}  // namespace
}  // namespace corvane::testing

int main(int argc, char** argv) {
  using namespace corvane;
  using namespace corvane::testing;
  if (argc < 2) {
    std::fprintf(stderr, "usage: corvane_exchange_timing PORT [EXCHANGES]\n");
    return 2;
  }
  const int exchanges = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
  PortTable table;
  int number = PortTable::ParseName(argv[1]).value_or(0);
  if (number == 0) {
    number = PortTable::kLastPort;
    table.Map(number, argv[1]);
  }
  auto system = CreateSystemPortSystem(table);
  SwitchablePorts ports(*system);
  ScriptedHost host;
  RecordingPriority priority;
  TSL_RS link(LinkServices{host, ports, SystemClock(), priority}, nullptr, nullptr);
  link.OpenPort(number);
  if (!link.Opened || link.PortNumber != number) {
    std::fprintf(stderr, "cannot open %s\n", system->Describe(number).c_str());
    return 1;
  }

  // The two ways alternate exchange by exchange, so that both meet the same load on the
  // machine; each pair's difference is what the wait added to that exchange.
  std::vector<double> waited, polled, added;
  int failures = 0;
  for (int i = 0; i < 2 * (exchanges + 10); ++i) {
    ports.polling = i % 2 == 1;
    link.ReplyTimeout = 100;
    const auto start = std::chrono::steady_clock::now();
    try {
      link.BeginRequest(253, 1);
      link.TransactOnce();
    } catch (const LinkError&) {
      ++failures;
      continue;
    }
    const double micros =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    // The first exchanges warm caches and the emulator up; they are not counted.
    if (i < 20) continue;
    (ports.polling ? polled : waited).push_back(micros);
    if (ports.polling && waited.size() == polled.size()) added.push_back(waited.back() - micros);
  }
  std::printf("%d + %d cmdConnect exchanges on %s\n", exchanges, exchanges,
              system->Describe(number).c_str());
  Print("readiness wait", Summarise(waited));
  Print("busy polling", Summarise(polled));
  std::printf("added waiting per exchange: median %.1f us, mean %.1f us\n", Summarise(added).median,
              Summarise(added).mean);
  if (failures) std::printf("failed exchanges: %d\n", failures);
  return failures == 0 ? 0 : 1;
}
