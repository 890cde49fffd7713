/*
 * Packs values into the request buffer and unpacks them from the reply buffer, working on bytes
 * only and never touching a port. A request is built by BeginFrame, then the Put methods, then
 * FinishFrame, with RequestLength as the write position. After a reply is received, CheckReply
 * validates it and the Get methods read on from ReplyCursor, which the derived class must first
 * set to the payload.
 */
#include "link/tsl_base_interface.h"

#include <bit>
#include <stdexcept>

namespace corvane {

// Bytes adding up to 300 leave 44, so the result is 212 and the total becomes 512. A remainder of
// 0 gives 256, which the cast turns into 0.
uint8_t FrameChecksum(const uint8_t* bytes, size_t length) {
  unsigned sum = 0;
  for (size_t i = 0; i < length; ++i) sum += bytes[i];
  return static_cast<uint8_t>(256 - sum % 256);
}

bool TSLBaseInterface::CheckReply() {
  unsigned sum = 0;
  const int32_t length = ReplyBuffer[0];
  for (int32_t i = 0; i < length; ++i) sum += ReplyBuffer[static_cast<size_t>(i)];
  return sum % 256 == 0;
}

void TSLBaseInterface::BeginFrame() {
  RequestLength = 1;
}

// The length byte goes in first because the checksum covers it. RequestLength does not count the
// checksum, and at its limit of 255 the length byte wraps to 0, which TSL_RS::SendFrame reads as
// 256.
void TSLBaseInterface::FinishFrame() {
  RequestBuffer[0] = static_cast<uint8_t>((RequestLength + 1) % 256);
  RequestBuffer[static_cast<size_t>(RequestLength)] =
      FrameChecksum(RequestBuffer.data(), static_cast<size_t>(RequestLength));
}

void TSLBaseInterface::PutByte(uint8_t value) {
  // Index 255 is the last place a checksum can go: a request never grows past it.
  if (RequestLength < 1 || RequestLength >= kBufferSize - 1) {
    throw std::length_error("request frame longer than 256 bytes");
  }
  RequestBuffer[static_cast<size_t>(RequestLength++)] = value;
}

void TSLBaseInterface::PutWord(uint16_t value) {
  PutByte(static_cast<uint8_t>(value));
  PutByte(static_cast<uint8_t>(value >> 8));
}

void TSLBaseInterface::PutLong(int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) PutByte(static_cast<uint8_t>(bits >> shift));
}

void TSLBaseInterface::PutSingle(float value) {
  PutLong(std::bit_cast<int32_t>(value));
}

uint8_t TSLBaseInterface::GetByte() {
  return ReplyByteAt(ReplyCursor++);
}

uint16_t TSLBaseInterface::GetWord() {
  const auto value =
      static_cast<uint16_t>(ReplyByteAt(ReplyCursor) | (ReplyByteAt(ReplyCursor + 1) << 8));
  ReplyCursor += 2;
  return value;
}

// Reads from the highest byte down, so each shift leaves the lowest address in the lowest bits.
int32_t TSLBaseInterface::GetLong() {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | ReplyByteAt(ReplyCursor + i);
  ReplyCursor += 4;
  return static_cast<int32_t>(value);
}

float TSLBaseInterface::GetSingle() {
  return std::bit_cast<float>(GetLong());
}

std::string TSLBaseInterface::GetString() {
  return {};
}

void TSLBaseInterface::BeginRequest(uint8_t, uint8_t) {}

void TSLBaseInterface::SendCommand(uint8_t, uint8_t) {}

int32_t TSLBaseInterface::DetectAddress() {
  return 0;
}

}  // namespace corvane
