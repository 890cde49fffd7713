#pragma once

// Bytes that may not be UTF-8 (a Linux file name may hold any bytes) as JSON text.
#include <string>
#include <string_view>

namespace corvane::cli {

// Whether `bytes` are valid UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool IsUtf8(std::string_view bytes);

// `bytes` with U+FFFD in place of every byte that is not part of a valid UTF-8 sequence.
std::string LossyUtf8(std::string_view bytes);

// `bytes` in base64 (RFC 4648, with padding).
std::string Base64(std::string_view bytes);

}  // namespace corvane::cli
