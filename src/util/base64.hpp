// Standard base64 (RFC 4648 alphabet, "=" padding, no line breaks).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qelvo {

// The text is allocated once at its final length, 4 * ceil(n / 3).
std::string encode_base64(std::span<const std::uint8_t> bytes);

}  // namespace qelvo
