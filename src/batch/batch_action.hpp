// The one action a workspace batch runs on every TV, read from the page's
// `action` argument: an object tagged by `type`.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "commands/args.hpp"
#include "commands/command.hpp"

namespace qelvo {

enum class BatchActionType : std::uint8_t { Install = 0, Uninstall, LauncherOn, LauncherOff };
std::string_view batch_action_word(BatchActionType type);

struct BatchAction {
  BatchActionType type = BatchActionType::Uninstall;
  // "install" only:
  std::string apk_path;
  std::string sha256;
  std::uint64_t version_code = 0;
  bool operator==(const BatchAction&) const = default;
};

// The keys that occur more than once in the object given as the top-level
// member `member` of the JSON object text `raw` (its last occurrence, as the
// parsed payload keeps it). Empty when there are none or the text is no such object.
std::vector<std::string> repeated_keys_in_member(std::string_view raw, std::string_view member);

// Reads one action value; `repeated` lists the keys that the sender wrote
// twice. The error is the bare reason.
ArgResult<BatchAction> parse_batch_action(const Json& value, const std::vector<std::string>& repeated);

// Reads the required `action` argument of the call, seeing repeated keys in
// the raw argument text when the shell handed it in. The error is the full
// argument failure text.
ArgResult<BatchAction> read_batch_action(const CommandContext& ctx);

}  // namespace qelvo
