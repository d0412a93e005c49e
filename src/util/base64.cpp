#include "util/base64.hpp"

#include <openssl/evp.h>
#include <algorithm>
#include <climits>

namespace qelvo {

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  auto* to = reinterpret_cast<unsigned char*>(out.data());
  std::size_t at = 0;
  // EVP_EncodeBlock takes an int length: feed it in slices of whole 3-byte groups.
  constexpr std::size_t slice = (INT_MAX / 4 / 3) * 3;
  while (at < bytes.size()) {
    std::size_t n = std::min(slice, bytes.size() - at);
    // Writes 4 * ceil(n / 3) characters and a terminating NUL; the last NUL
    // lands on the string's own terminator.
    int written = EVP_EncodeBlock(to, bytes.data() + at, static_cast<int>(n));
    to += written;
    at += n;
  }
  return out;
}

}  // namespace qelvo
