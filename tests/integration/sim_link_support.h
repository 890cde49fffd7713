#pragma once

// The real link classes on the emulator's pseudo-terminal, with the bootloader's requests
// built byte by byte (independent of the command-set code under test elsewhere).
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/link_error.h"
#include "link/tsl_rs.h"
#include "platform/clock.h"
#include "platform/port_table.h"
#include "platform/serial_port.h"
#include "support/fake_priority.h"
#include "support/link_error_text.h"
#include "support/scripted_host.h"

namespace corvane::testing {

class SimLink {
 public:
  using Bytes = std::vector<uint8_t>;

  explicit SimLink(const std::string& path) {
    table_.Map(1, path);
    ports_ = CreateSystemPortSystem(table_);
    link = std::make_unique<TSL_RS>(LinkServices{host, *ports_, SystemClock(), priority});
    link->OpenPort(1);
    // Far above what the emulator needs, so that a busy machine never turns an answer into a
    // time-out and shifts what a fault counts; tests of a time-out set their own.
    link->ReplyTimeout = 1000;
  }

  // "ok", or the text of the link error that `exchange` raised.
  static std::string Outcome(const std::function<void()>& exchange) {
    return LinkErrorText(exchange, "ok");
  }

  void Request(uint8_t command, const Bytes& payload = {}) {
    link->BeginRequest(253, command);
    for (uint8_t b : payload) link->PutByte(b);
  }
  static Bytes Words(std::initializer_list<uint16_t> words) {
    Bytes bytes;
    for (uint16_t w : words) {
      bytes.push_back(static_cast<uint8_t>(w));
      bytes.push_back(static_cast<uint8_t>(w >> 8));
    }
    return bytes;
  }
  static Bytes Long(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
  }

  std::pair<uint8_t, uint16_t> Connect() {
    Request(1);
    link->Transact();
    const uint8_t type = link->GetByte();
    return {type, link->GetWord()};
  }
  Bytes ReadBlock(uint16_t block) {
    Request(5, Words({block}));
    link->Transact();
    Bytes bytes;
    for (int i = 0; i < 32; ++i) bytes.push_back(link->GetByte());
    return bytes;
  }
  void Prepare(uint16_t offset, uint16_t length) {
    Request(12, Words({offset, length}));
    link->Transact();
  }
  void Put(uint16_t index, const Bytes& bytes) {
    Bytes payload = Words({index, static_cast<uint16_t>(bytes.size())});
    payload.insert(payload.end(), bytes.begin(), bytes.end());
    Request(4, payload);
    link->Transact();
  }
  void Store(uint16_t offset, uint16_t length) {
    Request(7, Words({offset, length}));
    link->Transact();
  }
  void Erase(uint32_t address) {
    Request(2, Long(address));
    link->Transact();
  }
  void LoadChunk(uint8_t chunk, const Bytes& bytes) {
    Bytes payload{chunk};
    payload.insert(payload.end(), bytes.begin(), bytes.end());
    Request(10, payload);
    link->Transact();
  }
  uint8_t ProgramRow(uint32_t address) {
    Request(20, Long(address));
    link->Transact();
    return link->GetByte();
  }
  // Loads the 64 chunks of `row` (2048 bytes) and programs them at `address`.
  uint8_t WriteRow(uint32_t address, const Bytes& row) {
    for (uint8_t c = 0; c < 64; ++c)
      LoadChunk(c, Bytes(row.begin() + c * 32, row.begin() + c * 32 + 32));
    return ProgramRow(address);
  }

  ScriptedHost host;
  RecordingPriority priority;
  std::unique_ptr<TSL_RS> link;

 private:
  PortTable table_;
  std::unique_ptr<PortSystem> ports_;
};

// A row of 2048 bytes whose every byte tells its position and the `seed`.
inline std::vector<uint8_t> PatternRow(uint8_t seed) {
  std::vector<uint8_t> row(2048);
  for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint8_t>(i * 7 + seed);
  return row;
}

}  // namespace corvane::testing
