// The one action a workspace batch runs on every TV.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qelvo {

enum class BatchActionType : std::uint8_t { Install = 0, Uninstall, LauncherOn, LauncherOff };
// "install", "uninstall", "launcher_on", "launcher_off"
std::string_view batch_action_word(BatchActionType type);
// The type a word names; none for any other text.
std::optional<BatchActionType> batch_action_from_word(std::string_view word);

struct BatchAction {
  BatchActionType type = BatchActionType::Uninstall;
  // "install" only:
  std::string apk_path;
  std::string sha256;
  std::uint64_t version_code = 0;
  std::string apk_named_as;  // the cache file apk_path was copied from, named in the details
  bool operator==(const BatchAction&) const = default;
};

}  // namespace qelvo
