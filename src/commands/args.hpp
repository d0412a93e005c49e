// Typed reading of command arguments from the page's JSON object.
//
// Every reader answers the value or the complete failure text
// "invalid args `{key}` for command `{command}`: {reason}".
#pragma once

#include <fmt/format.h>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "commands/reply.hpp"

namespace qelvo {

template <class T>
using ArgResult = std::expected<T, std::string>;

// Describes a JSON value the way the mismatch reasons name it, e.g.
// `string "abc"`, `integer \`70000\``, `floating point \`1.5\``.
std::string describe_json_value(const Json& v);

class Args {
 public:
  // payload == nullptr means the call carried raw bytes instead of JSON.
  Args(std::string command, const Json* payload) : command_(std::move(command)), payload_(payload) {}

  const std::string& command() const { return command_; }

  // The full argument failure text for `key` with `reason`.
  std::string invalid(std::string_view key, std::string_view reason) const;

  // Raw value lookup: nullptr when the key is absent.
  ArgResult<const Json*> lookup(std::string_view key) const;

  template <class T>
  ArgResult<T> required(std::string_view key) const {
    auto v = lookup(key);
    if (!v) return std::unexpected(v.error());
    if (*v == nullptr) {
      return std::unexpected(invalid(key, fmt::format("command {} missing required key {}", command_, key)));
    }
    auto parsed = convert<T>(**v);
    if (!parsed) return std::unexpected(invalid(key, parsed.error()));
    return std::move(*parsed);
  }

  // Absent or JSON null reads as none.
  template <class T>
  ArgResult<std::optional<T>> optional(std::string_view key) const {
    auto v = lookup(key);
    if (!v) return std::unexpected(v.error());
    if (*v == nullptr || (*v)->is_null()) return std::optional<T>{};
    auto parsed = convert<T>(**v);
    if (!parsed) return std::unexpected(invalid(key, parsed.error()));
    return std::optional<T>{std::move(*parsed)};
  }

  // Conversion of one JSON value; the error is the bare reason.
  template <class T>
  static ArgResult<T> convert(const Json& v);

 private:
  std::string command_;
  const Json* payload_;
};

// One member of an object inside an argument (a job, an action); the error is
// the bare reason: "missing field `key`" or the conversion's reason.
template <class T>
ArgResult<T> required_field(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) return std::unexpected(fmt::format("missing field `{}`", key));
  return Args::convert<T>(*it);
}

// Absent or JSON null reads as none.
template <class T>
ArgResult<std::optional<T>> optional_field(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<T>{};
  auto value = Args::convert<T>(*it);
  if (!value) return std::unexpected(std::move(value.error()));
  return std::optional<T>(std::move(*value));
}

namespace detail {
template <class T>
constexpr std::string_view int_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>)
    return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>)
    return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    return "u64";
  else if constexpr (std::is_same_v<T, std::int8_t>)
    return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>)
    return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return "i32";
  else
    return "i64";
}
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {
  using value_type = T;
};
}  // namespace detail

template <class T>
ArgResult<T> Args::convert(const Json& v) {
  if constexpr (std::is_same_v<T, Json>) {
    return v;
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!v.is_string())
      return std::unexpected(fmt::format("invalid type: {}, expected a string", describe_json_value(v)));
    return v.get<std::string>();
  } else if constexpr (std::is_same_v<T, bool>) {
    if (!v.is_boolean())
      return std::unexpected(fmt::format("invalid type: {}, expected a boolean", describe_json_value(v)));
    return v.get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    constexpr auto name = detail::int_name<T>();
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", u, name));
      return static_cast<T>(u);
    }
    if (v.is_number_integer()) {
      auto i = v.get<std::int64_t>();
      if (i < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          (i > 0 && static_cast<std::uint64_t>(i) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
        return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", i, name));
      return static_cast<T>(i);
    }
    return std::unexpected(fmt::format("invalid type: {}, expected {}", describe_json_value(v), name));
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!v.is_number()) return std::unexpected(fmt::format("invalid type: {}, expected f64", describe_json_value(v)));
    return v.get<T>();
  } else if constexpr (detail::is_vector<T>::value) {
    using E = typename detail::is_vector<T>::value_type;
    if (!v.is_array())
      return std::unexpected(fmt::format("invalid type: {}, expected a sequence", describe_json_value(v)));
    T out;
    out.reserve(v.size());
    for (const auto& item : v) {
      auto e = convert<E>(item);
      if (!e) return std::unexpected(e.error());
      out.push_back(std::move(*e));
    }
    return out;
  } else {
    static_assert(sizeof(T) == 0, "unsupported argument type");
  }
}

}  // namespace qelvo
