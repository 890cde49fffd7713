#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "link/tsl_rs.h"
#include "support/fake_clock.h"
#include "support/fake_port.h"
#include "support/fake_priority.h"
#include "support/scripted_host.h"

namespace corvane::testing {

// Builds a well-formed long-form reply: length, address 253, word 1, command, payload, checksum.
std::vector<uint8_t> ReplyFrame(uint8_t command, const std::vector<uint8_t>& payload = {},
                                uint8_t address = 253);

// A link object on COM1 of a fake machine whose only port is COM1, opened at 115200 baud.
struct LinkFixture {
  LinkFixture();

  FakeClock clock;
  FakePortSystem ports{clock};
  FakeLine& line;
  ScriptedHost host;
  RecordingPriority priority;
  std::unique_ptr<TSL_RS> link;
};

}  // namespace corvane::testing
