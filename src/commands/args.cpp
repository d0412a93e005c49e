#include "commands/args.hpp"

#include <fmt/format.h>

namespace qelvo {

std::string describe_json_value(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", v.get<bool>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Json::value_t::number_float: return fmt::format("floating point `{}`", v.get<double>());
    case Json::value_t::string: return fmt::format("string {}", to_json_text(v));
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

std::string Args::invalid(std::string_view key, std::string_view reason) const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

ArgResult<const Json*> Args::lookup(std::string_view key) const {
  if (payload_ == nullptr) {
    return std::unexpected(invalid(
        key,
        fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command_, key)));
  }
  if (!payload_->is_object()) return static_cast<const Json*>(nullptr);
  auto it = payload_->find(std::string(key));
  if (it == payload_->end()) return static_cast<const Json*>(nullptr);
  return &*it;
}

}  // namespace qelvo
