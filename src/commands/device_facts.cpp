// Reading a TV's facts, screenshots, control and remote input.
#include "commands/device_facts.hpp"
#include "commands/device_frame.hpp"

#include <fmt/format.h>

#include <span>

#include "async/runtime.hpp"
#include "commands/commands.hpp"
#include "provision/device_control.hpp"
#include "provision/outcome.hpp"
#include "tv/readers.hpp"
#include "tv/shell_commands.hpp"
#include "tv/tv_shell.hpp"
#include "util/text.hpp"

namespace qelvo {

namespace {

// One word of a fixed set, read like the other arguments; answers its index.
ArgResult<std::size_t> read_word(const Args& args, std::string_view key, std::span<const std::string_view> names) {
  auto word = args.required<std::string>(key);
  if (!word) return std::unexpected(word.error());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == *word) return i;
  }
  std::string expected;
  for (auto name : names) expected += fmt::format("{}`{}`", expected.empty() ? "" : ", ", name);
  return std::unexpected(args.invalid(key, fmt::format("unknown variant `{}`, expected one of {}", *word, expected)));
}

constexpr auto kRemoteKeyNames = [] {
  std::array<std::string_view, kRemoteKeycodes.size()> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = kRemoteKeycodes[i].first;
  return names;
}();

}  // namespace

// --- precheck ----------------------------------------------------------------

Json serialize_precheck_result(const PrecheckResult& r) {
  Json j = Json::object();
  j["alreadyOwner"] = r.already_owner;
  j["otherOwner"] = r.other_owner ? Json(*r.other_owner) : Json(nullptr);
  j["accounts"] = r.accounts;
  j["extraUsers"] = r.extra_users;
  j["appInstalledVersion"] = r.app_installed_version ? Json(*r.app_installed_version) : Json(nullptr);
  return j;
}

// --- remote input ----------------------------------------------------------------

bool valid_remote_text(std::string_view text) {
  if (text.empty() || char_count(text) > kRemoteTextMaxChars) return false;
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c > 0x7E) return false;
  }
  for (char c : text) {
    if (c == '"' || c == '\'' || c == '\\' || c == '`') return false;
  }
  return true;
}

// --- commands --------------------------------------------------------------------

Task cmd_device_props(CommandContext ctx) {
  auto serial = ctx.args().required<std::string>("serial");
  if (!serial) co_return Reply::failure(serial.error());
  auto body = [](AdbBackend& backend, const std::string& serial) -> BlockingResult {
    auto info = read_tv_props(backend, serial, TvDeadline::after(kTvReadsBudget));
    if (!info) return std::unexpected(adb_error_message(info.error()));
    return serialize_device_info(*info);
  };
  co_return co_await run_on_device(ctx, SerialCheck::ByBackend, std::move(*serial), std::move(body));
}

Task cmd_device_precheck(CommandContext ctx) {
  auto serial = ctx.args().required<std::string>("serial");
  if (!serial) co_return Reply::failure(serial.error());
  auto body = [](AdbBackend& backend, const std::string& serial) -> BlockingResult {
    auto result = read_precheck(backend, serial, {}, TvDeadline::after(kTvReadsBudget));
    if (!result) return std::unexpected(adb_error_message(result.error()));
    return serialize_precheck_result(*result);
  };
  co_return co_await run_on_device(ctx, SerialCheck::ByBackend, std::move(*serial), std::move(body));
}

Task cmd_device_details(CommandContext ctx) {
  auto serial = ctx.args().required<std::string>("serial");
  if (!serial) co_return Reply::failure(serial.error());
  auto body = [](AdbBackend& backend, const std::string& serial) -> BlockingResult {
    auto details = read_device_details(backend, serial, TvDeadline::after(kTvReadsBudget));
    if (!details) return std::unexpected(adb_error_message(details.error()));
    const auto& storage = details->storage;
    Json j = Json::object();
    j["name"] = details->name;
    j["manufacturer"] = details->info.manufacturer;
    j["model"] = details->info.model;
    j["androidVersion"] = details->info.android_version;
    j["sdk"] = details->info.sdk;
    j["storageFreeBytes"] = storage ? Json(storage->free_bytes) : Json(nullptr);
    j["storageTotalBytes"] = storage ? Json(storage->total_bytes) : Json(nullptr);
    j["ip"] = details->ip ? Json(*details->ip) : Json(nullptr);
    j["mac"] = details->mac ? Json(*details->mac) : Json(nullptr);
    return j;
  };
  co_return co_await run_on_device(ctx, SerialCheck::ByBackend, std::move(*serial), std::move(body));
}

Task cmd_device_screenshot(CommandContext ctx) {
  auto serial = ctx.args().required<std::string>("serial");
  if (!serial) co_return Reply::failure(serial.error());
  auto body = [](AdbBackend& backend, const std::string& serial) -> BlockingResult {
    auto capture = backend.screencap(serial);
    if (!capture) return std::unexpected(adb_error_message(capture.error()));
    auto text = screenshot_text(*capture);
    std::vector<std::uint8_t>().swap(*capture);  // the image is no longer needed once encoded
    if (!text) return std::unexpected(adb_error_message(text.error()));
    return Json(std::move(*text));
  };
  co_return co_await run_on_device(ctx, SerialCheck::ByBackend, std::move(*serial), std::move(body));
}

namespace {

// A serial and one word of a fixed set (an action, a key): the word's index.
struct SerialAndWord {
  std::string serial;
  std::size_t word = 0;
};

ArgResult<SerialAndWord> read_serial_and_word(const CommandContext& ctx, std::string_view key,
                                              std::span<const std::string_view> names) {
  auto args = ctx.args();
  auto serial = args.required<std::string>("serial");
  if (!serial) return std::unexpected(serial.error());
  auto word = read_word(args, key, names);
  if (!word) return std::unexpected(word.error());
  return SerialAndWord{std::move(*serial), *word};
}

ArgResult<SerialAndWord> read_device_control_args(const CommandContext& ctx) {
  return read_serial_and_word(ctx, "action", kDeviceActionNames);
}

ArgResult<SerialAndWord> read_remote_key_args(const CommandContext& ctx) {
  return read_serial_and_word(ctx, "key", kRemoteKeyNames);
}

struct RemoteTextArgs {
  std::string serial;
  std::string text;
};

ArgResult<RemoteTextArgs> read_remote_text_args(const CommandContext& ctx) {
  auto args = ctx.args();
  auto serial = args.required<std::string>("serial");
  if (!serial) return std::unexpected(serial.error());
  auto text = args.required<std::string>("text");
  if (!text) return std::unexpected(text.error());
  return RemoteTextArgs{std::move(*serial), std::move(*text)};
}

}  // namespace

Task cmd_device_control(CommandContext ctx) {
  auto args = read_device_control_args(ctx);
  if (!args) co_return Reply::failure(args.error());
  auto body = [action = static_cast<DeviceAction>(args->word)](AdbBackend& backend,
                                                               const std::string& serial) -> BlockingResult {
    return serialize_action_outcome(device_control_action(backend, serial, action));
  };
  co_return co_await run_on_device(ctx, SerialCheck::ByBackend, std::move(args->serial), std::move(body));
}

Task cmd_remote_key(CommandContext ctx) {
  auto args = read_remote_key_args(ctx);
  if (!args) co_return Reply::failure(args.error());
  auto body = [keycode = kRemoteKeycodes[args->word].second](AdbBackend& backend,
                                                             const std::string& serial) -> BlockingResult {
    auto out = tv_shell(backend, serial, key_event_command(keycode), kTvCommandTimeout);
    return serialize_action_outcome(out ? outcome_ok(serial) : outcome_from_adb_error(serial, out.error()));
  };
  co_return co_await run_on_device(ctx, SerialCheck::ByBackend, std::move(args->serial), std::move(body));
}

Task cmd_remote_text(CommandContext ctx) {
  auto args = read_remote_text_args(ctx);
  if (!args) co_return Reply::failure(args.error());
  auto body = [text = std::move(args->text)](AdbBackend& backend, const std::string& serial) -> BlockingResult {
    if (!valid_remote_text(text)) return serialize_action_outcome(outcome_fail(serial, "invalid_text"));
    auto out = tv_shell(backend, serial, input_text_command(text), kTvCommandTimeout);
    return serialize_action_outcome(out ? outcome_ok(serial) : outcome_from_adb_error(serial, out.error()));
  };
  co_return co_await run_on_device(ctx, SerialCheck::ByBackend, std::move(args->serial), std::move(body));
}

}  // namespace qelvo
