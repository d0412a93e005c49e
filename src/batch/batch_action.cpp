#include "batch/batch_action.hpp"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <set>

namespace qelvo {

namespace {

constexpr std::array<std::string_view, 4> kActionWords = {"install", "uninstall", "launcher_on", "launcher_off"};

// Walks the text and notes the repeated keys of each object that is the value
// of the top-level member `member`.
class RepeatedKeyFinder : public nlohmann::json_sax<Json> {
 public:
  explicit RepeatedKeyFinder(std::string_view member) : member_(member) {}
  std::vector<std::string> found;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override {
    if (depth_ == 1) {
      in_member_ = top_key_ == member_;
      if (in_member_) {
        seen_.clear();
        found.clear();
      }
    }
    ++depth_;
    return true;
  }
  bool key(string_t& k) override {
    if (depth_ == 1) top_key_ = k;
    if (depth_ == 2 && in_member_ && !seen_.insert(k).second &&
        std::find(found.begin(), found.end(), k) == found.end())
      found.push_back(k);
    return true;
  }
  bool end_object() override {
    --depth_;
    if (depth_ == 1) in_member_ = false;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 1 && top_key_ == member_) found.clear();
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    found.clear();
    return false;
  }

 private:
  // A later scalar under the member's key replaces an earlier object.
  bool value() {
    if (depth_ == 1 && top_key_ == member_) found.clear();
    return true;
  }
  std::string member_;
  std::string top_key_;
  int depth_ = 0;
  bool in_member_ = false;
  std::set<std::string> seen_;
};

bool repeated(const std::vector<std::string>& keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// One required field of an install action.
template <class T>
ArgResult<T> install_field(const Json& object, std::string_view key, const std::vector<std::string>& repeated_keys) {
  if (repeated(repeated_keys, key)) return std::unexpected(fmt::format("duplicate field `{}`", key));
  auto it = object.find(key);
  if (it == object.end()) return std::unexpected(fmt::format("missing field `{}`", key));
  return Args::convert<T>(*it);
}

}  // namespace

std::string_view batch_action_word(BatchActionType type) { return kActionWords[static_cast<std::size_t>(type)]; }

std::vector<std::string> repeated_keys_in_member(std::string_view raw, std::string_view member) {
  RepeatedKeyFinder finder(member);
  if (!Json::sax_parse(raw, &finder)) return {};
  return std::move(finder.found);
}

ArgResult<BatchAction> parse_batch_action(const Json& value, const std::vector<std::string>& repeated_keys) {
  if (!value.is_object()) {
    return std::unexpected(
        fmt::format("invalid type: {}, expected an action object tagged by `type`", describe_json_value(value)));
  }
  if (repeated(repeated_keys, "type")) return std::unexpected(std::string("duplicate field `type`"));
  auto tag = value.find("type");
  if (tag == value.end()) return std::unexpected(std::string("missing field `type`"));
  auto word = Args::convert<std::string>(*tag);
  if (!word) return std::unexpected(word.error());
  auto known = std::find(kActionWords.begin(), kActionWords.end(), *word);
  if (known == kActionWords.end()) {
    return std::unexpected(fmt::format(
        "unknown variant `{}`, expected one of `install`, `uninstall`, `launcher_on`, `launcher_off`", *word));
  }
  BatchAction action;
  action.type = static_cast<BatchActionType>(known - kActionWords.begin());
  if (action.type != BatchActionType::Install) return action;

  auto apk = install_field<std::string>(value, "apkPath", repeated_keys);
  if (!apk) return std::unexpected(apk.error());
  auto sha = install_field<std::string>(value, "sha256", repeated_keys);
  if (!sha) return std::unexpected(sha.error());
  auto version = install_field<std::uint64_t>(value, "versionCode", repeated_keys);
  if (!version) return std::unexpected(version.error());
  action.apk_path = std::move(*apk);
  action.sha256 = std::move(*sha);
  action.version_code = *version;
  return action;
}

ArgResult<BatchAction> read_batch_action(const CommandContext& ctx) {
  auto args = ctx.args();
  auto value = args.required<Json>("action");
  if (!value) return std::unexpected(value.error());
  std::vector<std::string> repeated_keys;
  if (ctx.raw_payload) repeated_keys = repeated_keys_in_member(*ctx.raw_payload, "action");
  auto action = parse_batch_action(*value, repeated_keys);
  if (!action) return std::unexpected(args.invalid("action", action.error()));
  return action;
}

}  // namespace qelvo
