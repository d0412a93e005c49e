#include "tv/readers.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>

#include "net/lan_interface.hpp"
#include "tv/shell_commands.hpp"
#include "tv/tv_shell.hpp"
#include "util/base64.hpp"
#include "util/text.hpp"

namespace qelvo {

namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

struct PrecheckCommand {
  std::string_view label;
  std::string_view text;
  Millis timeout;
};

constexpr std::array<PrecheckCommand, 4> kPrecheckSteps = {{
    {"dpm list-owners", kListOwnersCommand, kTvCommandTimeout},
    {"pm list users", kListUsersCommand, kTvCommandTimeout},
    {"dumpsys account", kAccountsCommand, kDumpsysTimeout},
    {"dumpsys package", kTvAppPackageCommand, kDumpsysTimeout},
}};

}  // namespace

AdbResult<DeviceInfo> read_tv_props(AdbBackend& backend, const std::string& serial, const TvDeadline& deadline) {
  std::array<std::string, kDeviceInfoProps.size()> values;
  for (std::size_t i = 0; i < values.size(); ++i) {
    auto out = tv_shell(backend, serial, get_prop_command(kDeviceInfoProps[i]), kTvCommandTimeout, deadline);
    if (!out) return std::unexpected(std::move(out.error()));
    values[i] = tv_text(trim(*out));
  }
  return device_info_from_props(serial, std::move(values));
}

AdbResult<PrecheckResult> read_precheck(AdbBackend& backend, const std::string& serial,
                                        const TvCommandProgress& progress, const TvDeadline& deadline) {
  std::array<std::string, kPrecheckSteps.size()> outputs;
  for (std::size_t i = 0; i < kPrecheckSteps.size(); ++i) {
    const auto& step = kPrecheckSteps[i];
    if (progress) progress(step.label);
    auto out = tv_shell(backend, serial, step.text, step.timeout, deadline);
    if (!out) return std::unexpected(std::move(out.error()));
    outputs[i] = std::move(*out);
  }
  return parse_precheck(outputs[0], outputs[1], outputs[2], outputs[3]);
}

AdbResult<std::optional<InstalledPackage>> read_tv_app_package(AdbBackend& backend, const std::string& serial,
                                                               const TvDeadline& deadline) {
  auto out = tv_shell(backend, serial, kTvAppPackageCommand, kDumpsysTimeout, deadline);
  if (!out) return std::unexpected(std::move(out.error()));
  return parse_installed_package(*out);
}

AdbResult<std::string> screenshot_text(std::span<const std::uint8_t> capture) {
  if (capture.size() < kPngSignature.size() || !std::equal(kPngSignature.begin(), kPngSignature.end(), capture.begin()))
    return std::unexpected(AdbError::io("screencap failed"));
  return encode_base64(capture);
}

std::string device_name_from_output(std::string_view output, const std::string& fallback) {
  auto shown = tv_text(trim(output));
  auto name = trim(shown);
  if (name.empty() || name == "null" || name.contains("Exception")) return fallback;
  return std::string(name);
}

std::string read_device_name(AdbBackend& backend, const std::string& serial, const std::string& fallback,
                             const TvDeadline& deadline) {
  auto out = tv_shell(backend, serial, kDeviceNameCommand, kTvCommandTimeout, deadline);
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

std::optional<std::string> read_device_ipv4(AdbBackend& backend, const std::string& serial,
                                            const TvDeadline& deadline) {
  if (auto address = address_in_serial(serial)) return address;
  auto out = tv_shell(backend, serial, kIpAddrCommand, kTvCommandTimeout, deadline);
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

std::optional<DataStorage> read_data_storage(AdbBackend& backend, const std::string& serial,
                                             const TvDeadline& deadline) {
  auto out = tv_shell(backend, serial, kDataStorageCommand, kTvCommandTimeout, deadline);
  if (!out) return std::nullopt;
  return data_storage_from_df(*out);
}

std::optional<std::string> mac_from_text(std::string_view text) {
  std::string mac(trim(text));
  if (mac.size() != 17) return std::nullopt;
  for (auto& c : mac) c = ascii_lower(c);
  for (std::size_t i = 0; i < 17; ++i) {
    bool ok = (i % 3 == 2) ? mac[i] == ':' : is_hex_digit(mac[i]);
    if (!ok) return std::nullopt;
  }
  if (mac == "02:00:00:00:00:00" || mac == "00:00:00:00:00:00") return std::nullopt;
  return mac;
}

std::optional<std::string> read_mac_address(AdbBackend& backend, const std::string& serial,
                                            const TvDeadline& deadline) {
  for (auto command : kMacAddressCommands) {
    auto out = tv_shell(backend, serial, command, kTvCommandTimeout, deadline);
    if (!out) continue;
    if (auto mac = mac_from_text(*out)) return mac;
  }
  return std::nullopt;
}

AdbResult<DeviceDetails> read_device_details(AdbBackend& backend, const std::string& serial,
                                             const TvDeadline& deadline) {
  auto info = read_tv_props(backend, serial, deadline);
  if (!info) return std::unexpected(std::move(info.error()));
  DeviceDetails details;
  details.storage = read_data_storage(backend, serial, deadline);
  details.mac = read_mac_address(backend, serial, deadline);
  details.name = read_device_name(backend, serial, info->model, deadline);
  details.ip = read_device_ipv4(backend, serial, deadline);
  details.info = std::move(*info);
  return details;
}

}  // namespace qelvo
