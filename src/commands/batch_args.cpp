#include "commands/batch_args.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <set>

namespace qelvo {

namespace {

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
    if (depth_ == 2 && in_member_ && !seen_.insert(k).second && std::find(found.begin(), found.end(), k) == found.end())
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
  return required_field<T>(object, key);
}

}  // namespace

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
  auto word = required_field<std::string>(value, "type");
  if (!word) return std::unexpected(word.error());
  auto known = batch_action_from_word(*word);
  if (!known) {
    return std::unexpected(fmt::format(
        "unknown variant `{}`, expected one of `install`, `uninstall`, `launcher_on`, `launcher_off`", *word));
  }
  BatchAction action;
  action.type = *known;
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

std::expected<ProvisionJob, std::string> parse_provision_job(const Json& value) {
  if (!value.is_object()) {
    return std::unexpected(fmt::format("invalid type: {}, expected struct ProvisionJob", describe_json_value(value)));
  }
  ProvisionJob job;
  auto serial = required_field<std::string>(value, "serial");
  if (!serial) return std::unexpected(serial.error());
  auto room_id = required_field<std::string>(value, "roomId");
  if (!room_id) return std::unexpected(room_id.error());
  auto room_number = required_field<std::string>(value, "roomNumber");
  if (!room_number) return std::unexpected(room_number.error());
  auto apk_path = required_field<std::string>(value, "apkPath");
  if (!apk_path) return std::unexpected(apk_path.error());
  auto code = optional_field<std::string>(value, "activationCode");
  if (!code) return std::unexpected(code.error());
  auto install_id = optional_field<std::string>(value, "installId");
  if (!install_id) return std::unexpected(install_id.error());
  auto version = optional_field<std::uint64_t>(value, "apkVersionCode");
  if (!version) return std::unexpected(version.error());
  job.serial = std::move(*serial);
  job.room_id = std::move(*room_id);
  job.room_number = std::move(*room_number);
  job.apk_path = std::filesystem::path(std::move(*apk_path));
  job.activation_code = std::move(*code);
  job.install_id = std::move(*install_id);
  job.apk_version_code = *version;
  return job;
}

ArgResult<std::vector<ProvisionJob>> read_provision_jobs(const Args& args) {
  auto raw = args.required<Json>("jobs");
  if (!raw) return std::unexpected(std::move(raw.error()));
  if (!raw->is_array()) {
    return std::unexpected(
        args.invalid("jobs", fmt::format("invalid type: {}, expected a sequence", describe_json_value(*raw))));
  }
  std::vector<ProvisionJob> jobs;
  jobs.reserve(raw->size());
  for (const auto& entry : *raw) {
    auto job = parse_provision_job(entry);
    if (!job) return std::unexpected(args.invalid("jobs", job.error()));
    jobs.push_back(std::move(*job));
  }
  return jobs;
}

}  // namespace qelvo
