// Reading a TV's facts, screenshots, control and remote input.
#include "commands/device_facts.hpp"
#include "commands/device_frame.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <span>

#include "async/runtime.hpp"
#include "commands/commands.hpp"
#include "net/lan_interface.hpp"
#include "provision/outcome.hpp"
#include "tv/parsers.hpp"
#include "tv/shell_commands.hpp"
#include "tv/tv_app.hpp"
#include "util/base64.hpp"
#include "util/text.hpp"

namespace qelvo {

namespace {

constexpr std::string_view kMacInterfaces[] = {"wlan0", "eth0"};

AdbResult<std::string> run_shell(AdbBackend& backend, const std::string& serial, std::string_view command) {
  return backend.shell(serial, std::string(command));
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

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

AdbResult<PrecheckResult> read_precheck(AdbBackend& backend, const std::string& serial) {
  std::string outputs[4];
  for (std::size_t i = 0; i < kPrecheckCommands.size(); ++i) {
    auto out = run_shell(backend, serial, kPrecheckCommands[i]);
    if (!out) return std::unexpected(out.error());
    outputs[i] = std::move(*out);
  }
  return parse_precheck(outputs[0], outputs[1], outputs[2], outputs[3]);
}

// --- best-effort readers ---------------------------------------------------------

std::string device_name_from_output(std::string_view output, const std::string& fallback) {
  auto name = trim(output);
  if (name.empty() || name == "null" || name.contains("Exception")) return fallback;
  return std::string(name);
}

std::string read_device_name(AdbBackend& backend, const std::string& serial, const std::string& fallback) {
  auto out = run_shell(backend, serial, kDeviceNameCommand);
  if (!out) return fallback;
  return device_name_from_output(*out, fallback);
}

std::optional<std::string> address_in_serial(std::string_view serial) {
  auto colon = serial.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto host = serial.substr(0, colon);
  if (auto v4 = parse_ipv4(host)) return ipv4_text(*v4);
  std::string text(host);
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) != 1) return std::nullopt;
  char buf[INET6_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET6, &v6, buf, sizeof buf) == nullptr) return std::nullopt;
  return std::string(buf);
}

std::optional<std::string> ipv4_from_ip_addr(std::string_view output) {
  LineReader lines(output);
  while (auto line = lines.next()) {
    if (line->contains(" lo ")) continue;
    auto words = split_words(*line);
    std::size_t i = 0;
    while (i < words.size() && words[i] != "inet") ++i;
    if (i + 1 >= words.size()) continue;
    auto address = words[i + 1];
    address = address.substr(0, address.find('/'));
    if (address.size() > 15) continue;
    auto v4 = parse_ipv4(address);
    if (!v4 || (*v4)[0] == 127) continue;
    return ipv4_text(*v4);
  }
  return std::nullopt;
}

std::optional<std::string> read_device_ipv4(AdbBackend& backend, const std::string& serial) {
  if (auto address = address_in_serial(serial)) return address;
  auto out = run_shell(backend, serial, kIpAddrCommand);
  if (!out) return std::nullopt;
  return ipv4_from_ip_addr(*out);
}

std::optional<DataStorage> data_storage_from_df(std::string_view output) {
  LineReader lines(output);
  while (auto raw = lines.next()) {
    auto line = trim_end(*raw);
    if (!line.ends_with("/data")) continue;
    // Only the first line that names /data is read.
    auto words = split_words(line);
    if (words.size() < 4) return std::nullopt;
    auto size_kib = parse_unsigned<std::uint64_t>(words[1]);
    auto avail_kib = parse_unsigned<std::uint64_t>(words[3]);
    if (!size_kib || !avail_kib) return std::nullopt;
    // KiB counts near the top of the range would wrap when made bytes.
    constexpr std::uint64_t max_kib = UINT64_MAX / 1024;
    if (*size_kib > max_kib || *avail_kib > max_kib) return std::nullopt;
    return DataStorage{*avail_kib * 1024, *size_kib * 1024};
  }
  return std::nullopt;
}

std::optional<DataStorage> read_data_storage(AdbBackend& backend, const std::string& serial) {
  auto out = run_shell(backend, serial, kDataStorageCommand);
  if (!out) return std::nullopt;
  return data_storage_from_df(*out);
}

std::optional<std::string> mac_from_text(std::string_view text) {
  std::string mac(trim(text));
  if (mac.size() != 17) return std::nullopt;
  for (auto& c : mac) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (std::size_t i = 0; i < 17; ++i) {
    bool ok = (i % 3 == 2) ? mac[i] == ':' : is_hex_digit(mac[i]);
    if (!ok) return std::nullopt;
  }
  if (mac == "02:00:00:00:00:00" || mac == "00:00:00:00:00:00") return std::nullopt;
  return mac;
}

std::optional<std::string> read_mac_address(AdbBackend& backend, const std::string& serial) {
  for (auto interface : kMacInterfaces) {
    auto out = backend.shell(serial, fmt::format("cat /sys/class/net/{}/address", interface));
    if (!out) continue;
    if (auto mac = mac_from_text(*out)) return mac;
  }
  return std::nullopt;
}

// --- screenshots -----------------------------------------------------------------

AdbResult<std::string> screenshot_text(std::span<const std::uint8_t> capture) {
  if (capture.size() < kPngSignature.size() || !std::equal(kPngSignature.begin(), kPngSignature.end(), capture.begin()))
    return std::unexpected(AdbError::io("screencap failed"));
  return encode_base64(capture);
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

std::string quote_remote_text(std::string_view text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == ' ') {
      quoted += "%s";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

// --- commands --------------------------------------------------------------------

Task cmd_device_props(CommandContext ctx) {
  auto serial = ctx.args().required<std::string>("serial");
  if (!serial) co_return Reply::failure(serial.error());
  auto body = [](AdbBackend& backend, const std::string& serial) -> BlockingResult {
    auto info = backend.read_device_info(serial);
    if (!info) return std::unexpected(adb_error_message(info.error()));
    return serialize_device_info(*info);
  };
  co_return co_await run_on_device(ctx, SerialCheck::ByBackend, std::move(*serial), std::move(body));
}

Task cmd_device_precheck(CommandContext ctx) {
  auto serial = ctx.args().required<std::string>("serial");
  if (!serial) co_return Reply::failure(serial.error());
  auto body = [](AdbBackend& backend, const std::string& serial) -> BlockingResult {
    auto result = read_precheck(backend, serial);
    if (!result) return std::unexpected(adb_error_message(result.error()));
    return serialize_precheck_result(*result);
  };
  co_return co_await run_on_device(ctx, SerialCheck::ByBackend, std::move(*serial), std::move(body));
}

Task cmd_device_details(CommandContext ctx) {
  auto serial = ctx.args().required<std::string>("serial");
  if (!serial) co_return Reply::failure(serial.error());
  auto body = [](AdbBackend& backend, const std::string& serial) -> BlockingResult {
    auto info = backend.read_device_info(serial);
    if (!info) return std::unexpected(adb_error_message(info.error()));
    auto storage = read_data_storage(backend, serial);
    auto mac = read_mac_address(backend, serial);
    auto name = read_device_name(backend, serial, info->model);
    auto ip = read_device_ipv4(backend, serial);
    Json j = Json::object();
    j["name"] = name;
    j["manufacturer"] = info->manufacturer;
    j["model"] = info->model;
    j["androidVersion"] = info->android_version;
    j["sdk"] = info->sdk;
    j["storageFreeBytes"] = storage ? Json(storage->free_bytes) : Json(nullptr);
    j["storageTotalBytes"] = storage ? Json(storage->total_bytes) : Json(nullptr);
    j["ip"] = ip ? Json(*ip) : Json(nullptr);
    j["mac"] = mac ? Json(*mac) : Json(nullptr);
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
    auto outcome = [&]() -> ActionOutcome {
      if (action == DeviceAction::Reboot) {
        auto done = backend.reboot(serial);
        if (!done) return outcome_from_adb_error(serial, done.error());
        return outcome_ok(serial);
      }
      std::string_view command = action == DeviceAction::OpenApp     ? kOpenTvAppCommand
                                 : action == DeviceAction::ForceStop ? kStopTvAppCommand
                                                                     : kTrimCachesCommand;
      auto out = run_shell(backend, serial, command);
      if (!out) return outcome_from_adb_error(serial, out.error());
      if (action == DeviceAction::OpenApp) {
        if (out->contains("Error") || out->contains("Exception"))
          return set_outcome_detail(outcome_fail(serial, "launch_failed"), *out);
        return outcome_ok(serial);
      }
      if (trim(*out).empty()) return outcome_ok(serial);
      return set_outcome_detail(outcome_warn(serial, "unknown"), *out);
    }();
    return serialize_action_outcome(outcome);
  };
  co_return co_await run_on_device(ctx, SerialCheck::ByBackend, std::move(args->serial), std::move(body));
}

Task cmd_remote_key(CommandContext ctx) {
  auto args = read_remote_key_args(ctx);
  if (!args) co_return Reply::failure(args.error());
  auto body = [keycode = kRemoteKeycodes[args->word].second](AdbBackend& backend,
                                                             const std::string& serial) -> BlockingResult {
    auto out = backend.shell(serial, fmt::format("{}{}", kKeyEventCommand, keycode));
    return serialize_action_outcome(out ? outcome_ok(serial) : outcome_from_adb_error(serial, out.error()));
  };
  co_return co_await run_on_device(ctx, SerialCheck::ByBackend, std::move(args->serial), std::move(body));
}

Task cmd_remote_text(CommandContext ctx) {
  auto args = read_remote_text_args(ctx);
  if (!args) co_return Reply::failure(args.error());
  auto body = [text = std::move(args->text)](AdbBackend& backend, const std::string& serial) -> BlockingResult {
    if (!valid_remote_text(text)) return serialize_action_outcome(outcome_fail(serial, "invalid_text"));
    auto out = backend.shell(serial, fmt::format("{}{}", kInputTextCommand, quote_remote_text(text)));
    return serialize_action_outcome(out ? outcome_ok(serial) : outcome_from_adb_error(serial, out.error()));
  };
  co_return co_await run_on_device(ctx, SerialCheck::ByBackend, std::move(args->serial), std::move(body));
}

}  // namespace qelvo
