// platform_info, app_version, network_info.
#include <fmt/format.h>

#include "app_config.hpp"
#include "commands/commands.hpp"
#include "commands/info.hpp"
#include "net/lan_interface.hpp"

namespace qelvo {

std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::size_t i = 0;
  auto number = [&](std::uint64_t& out) {
    std::size_t start = i;
    out = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      out = out * 10 + static_cast<std::uint64_t>(text[i] - '0');
      ++i;
    }
    return i > start;
  };
  if (!number(v.major) || i >= text.size() || text[i++] != '.') return std::nullopt;
  if (!number(v.minor) || i >= text.size() || text[i++] != '.') return std::nullopt;
  if (!number(v.patch)) return std::nullopt;
  v.rest = std::string(text.substr(i));
  if (!v.rest.empty() && v.rest[0] != '-' && v.rest[0] != '+') return std::nullopt;
  return v;
}

Json version_answer(std::string_view version_text) {
  auto v = parse_semver(version_text);
  Json j = Json::object();
  if (!v) {
    j["versionName"] = version_text;
    j["versionCode"] = 0;
    return j;
  }
  j["versionName"] = fmt::format("{}.{}.{}{}", v->major, v->minor, v->patch, v->rest);
  j["versionCode"] = v->major * 1000000ULL + v->minor * 1000ULL + v->patch;
  return j;
}

Json network_answer(const std::optional<LanInterface>& lan) {
  Json j = Json::object();
  if (!lan) {
    j["ip"] = nullptr;
    j["interface"] = nullptr;
    j["range"] = nullptr;
    return j;
  }
  j["ip"] = ipv4_text(lan->ipv4);
  j["interface"] = lan->name;
  j["range"] = fmt::format(
      "{}.{}.{}.1\u2013"
      "254",
      lan->ipv4[0], lan->ipv4[1], lan->ipv4[2]);
  return j;
}

Reply cmd_platform_info(const CommandContext& ctx) {
  bool ready = get_adb(*ctx.state).has_value();
  Json j = Json::object();
  j["platform"] = "linux";
  j["usb"] = true;
  j["adbReady"] = ready;
  return Reply::success(std::move(j));
}

Reply cmd_app_version(const CommandContext&) { return Reply::success(version_answer(config::version)); }

Reply cmd_network_info(const CommandContext&) { return Reply::success(network_answer(find_lan_interface())); }

}  // namespace qelvo
