// Text constants joined at compile time from other text constants.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace qelvo {

namespace detail {
template <const std::string_view&... Parts>
struct JoinedText {
  static constexpr auto make() {
    std::array<char, (Parts.size() + ... + 0) + 1> out{};
    std::size_t at = 0;
    auto append = [&](std::string_view part) {
      for (char c : part) out[at++] = c;
    };
    (append(Parts), ...);
    return out;
  }
  static constexpr auto storage = make();
};
}  // namespace detail

// The parts, each a std::string_view constant with static storage, one after
// the other: joined_text<kA, kB> is kA followed by kB.
template <const std::string_view&... Parts>
inline constexpr std::string_view joined_text{detail::JoinedText<Parts...>::storage.data(),
                                              detail::JoinedText<Parts...>::storage.size() - 1};

}  // namespace qelvo
