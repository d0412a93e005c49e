#include "batch/batch_action.hpp"

#include <algorithm>
#include <array>

namespace qelvo {

namespace {

constexpr std::array<std::string_view, 4> kActionWords = {"install", "uninstall", "launcher_on", "launcher_off"};

}  // namespace

std::string_view batch_action_word(BatchActionType type) { return kActionWords[static_cast<std::size_t>(type)]; }

std::optional<BatchActionType> batch_action_from_word(std::string_view word) {
  auto known = std::find(kActionWords.begin(), kActionWords.end(), word);
  if (known == kActionWords.end()) return std::nullopt;
  return static_cast<BatchActionType>(known - kActionWords.begin());
}

}  // namespace qelvo
