/*
 * Builds frames with a valid checksum and a link already opened on the fake COM1.
 */
#include "support/link_fixture.h"

#include "link/tsl_base_interface.h"

namespace corvane::testing {

std::vector<uint8_t> ReplyFrame(uint8_t command, const std::vector<uint8_t>& payload,
                                uint8_t address) {
  std::vector<uint8_t> frame;
  frame.reserve(payload.size() + 6);
  // Six bytes surround the payload: length, address, two for the word, command and checksum. A
  // payload of 250 makes 256, stored as 0.
  frame.push_back(static_cast<uint8_t>(payload.size() + 6));
  frame.push_back(address);
  frame.push_back(1);
  frame.push_back(0);
  frame.push_back(command);
  for (uint8_t b : payload) frame.push_back(b);
  frame.push_back(FrameChecksum(frame.data(), frame.size()));
  return frame;
}

LinkFixture::LinkFixture() : line(ports.AddPort(1)) {
  link = std::make_unique<TSL_RS>(LinkServices{host, ports, clock, priority});
  link->OpenPort(1);
}

}  // namespace corvane::testing
