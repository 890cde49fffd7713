#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace corvane {

// SHA-256 (FIPS 180-4), for the access password's stored hash. Feed bytes with Update, then
// take the digest once with Finish.
class Sha256 {
 public:
  static constexpr size_t kDigestSize = 32;
  static constexpr size_t kBlockSize = 64;
  using Digest = std::array<uint8_t, kDigestSize>;

  Sha256();
  void Update(std::span<const uint8_t> bytes);
  Digest Finish();

  static Digest Of(std::span<const uint8_t> bytes);

 private:
  void Compress(const uint8_t* block);

  std::array<uint32_t, 8> state_;
  std::array<uint8_t, kBlockSize> buffer_{};
  size_t buffered_ = 0;
  uint64_t totalBytes_ = 0;
};

// HMAC (RFC 2104) with SHA-256.
Sha256::Digest HmacSha256(std::span<const uint8_t> key, std::span<const uint8_t> message);

// PBKDF2 (RFC 8018) with HMAC-SHA-256: fills `out` with the key derived from `password`.
void Pbkdf2HmacSha256(std::span<const uint8_t> password, std::span<const uint8_t> salt,
                      uint32_t iterations, std::span<uint8_t> out);

}  // namespace corvane
