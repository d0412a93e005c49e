#include "tv/parsers.hpp"

#include <array>
#include <utility>

#include "tv/tv_app.hpp"
#include "tv/tv_shell.hpp"

namespace qelvo {

namespace {

constexpr std::string_view kAdmin = "admin=";
constexpr std::string_view kPackageHeader = "Package [";
constexpr std::string_view kVersionCode = "versionCode=";
constexpr std::string_view kVersionName = "versionName=";
constexpr std::string_view kAccounts = "Accounts:";
constexpr std::string_view kResolverActivity = "android/com.android.internal.app.ResolverActivity";

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Every "."-separated segment is non-empty, starts with a letter (or "_" when
// allowed) and continues with letters, digits or "_".
bool segments_ok(std::string_view text, bool underscore_first, std::size_t* count) {
  std::size_t n = 0;
  while (true) {
    auto dot = text.find('.');
    auto seg = text.substr(0, dot);
    if (seg.empty()) return false;
    if (!(is_ascii_letter(seg.front()) || (underscore_first && seg.front() == '_'))) return false;
    for (char c : seg.substr(1)) {
      if (!(is_ascii_letter(c) || is_ascii_digit(c) || c == '_')) return false;
    }
    ++n;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  if (count) *count = n;
  return true;
}

// Lower case for matching against ASCII phrases: ASCII letters, plus the two
// characters outside ASCII whose lower case contains an ASCII letter (KELVIN
// SIGN and LATIN CAPITAL LETTER I WITH DOT ABOVE). Every other character keeps
// its bytes, which cannot take part in an ASCII match either way.
std::string lower_for_matching(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    auto c = decode_utf8_at(text, i);
    if (c.code == U'\u212A') {
      out += 'k';
    } else if (c.code == U'\u0130') {
      out += "i\xCC\x87";
    } else if (c.size == 1 && text[i] >= 'A' && text[i] <= 'Z') {
      out += static_cast<char>(text[i] - 'A' + 'a');
    } else {
      out.append(text.substr(i, c.size));
    }
    i += c.size;
  }
  return out;
}

// Searched in this order; the first one found decides.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kRemovalMarkers = {{
    {"DELETE_FAILED_DEVICE_POLICY_MANAGER", "device_owner_locked"},
    {"DELETE_FAILED_INTERNAL_ERROR", "not_installed"},
    {"Unknown package", "not_installed"},
    {"not installed", "not_installed"},
}};

}  // namespace

std::optional<std::string> parse_device_owner(std::string_view owners) {
  LineReader lines(owners);
  while (auto line = lines.next()) {
    if (!line->contains("DeviceOwner")) continue;
    auto at = line->find(kAdmin);
    if (at == std::string_view::npos) continue;
    auto rest = line->substr(at + kAdmin.size());
    rest = rest.substr(0, rest.find(kAdmin));
    return tv_text(rest.substr(0, rest.find(',')));
  }
  return std::nullopt;
}

AdbResult<bool> our_app_is_device_owner(AdbBackend& backend, const std::string& serial, const TvDeadline& deadline) {
  auto out = tv_shell(backend, serial, kListOwnersCommand, kTvCommandTimeout, deadline);
  if (!out) return std::unexpected(out.error());
  auto owner = parse_device_owner(*out);
  if (!owner) return false;
  std::string_view package = *owner;
  return package.substr(0, package.find('/')) == kTvAppPackage;
}

std::optional<InstalledPackage> parse_installed_package(std::string_view dumpsys) {
  LineReader lines(dumpsys);
  bool found = false;
  while (auto line = lines.next()) {
    if (line->contains(kPackageHeader)) {
      found = true;
      break;
    }
  }
  if (!found) return std::nullopt;
  std::optional<std::uint64_t> code;
  std::optional<std::string> name;
  while (auto raw = lines.next()) {
    auto line = trim(*raw);
    if (line.starts_with(kPackageHeader)) break;
    if (!code && line.starts_with(kVersionCode)) {
      auto words = split_words(line.substr(kVersionCode.size()));
      if (!words.empty()) code = parse_unsigned<std::uint64_t>(words.front());
    } else if (!name && line.starts_with(kVersionName)) {
      auto value = tv_text(trim(line.substr(kVersionName.size())));
      if (!value.empty()) name = std::move(value);
    }
  }
  if (!code) return std::nullopt;
  return InstalledPackage{std::move(name), *code};
}

std::optional<std::string> parse_resolved_home(std::string_view resolve) {
  std::string_view last;
  LineReader lines(resolve);
  while (auto line = lines.next()) {
    auto t = trim(*line);
    if (!t.empty()) last = t;
  }
  if (last.empty() || last == kResolverActivity || !is_valid_component(last)) return std::nullopt;
  return std::string(last);
}

std::string expand_component(std::string_view component) {
  auto slash = component.find('/');
  if (slash == std::string_view::npos || slash + 1 >= component.size() || component[slash + 1] != '.')
    return std::string(component);
  auto package = component.substr(0, slash);
  std::string out;
  out.reserve(component.size() + package.size());
  out.append(package).append("/").append(package).append(component.substr(slash + 1));
  return out;
}

bool is_valid_package_name(std::string_view package) {
  if (package.size() >= 256) return false;
  std::size_t segments = 0;
  return segments_ok(package, false, &segments) && segments >= 2;
}

bool is_valid_component(std::string_view component) {
  if (component.size() > kTvTextMaxBytes) return false;
  auto slash = component.find('/');
  if (slash == std::string_view::npos) return false;
  auto package = component.substr(0, slash);
  auto cls = component.substr(slash + 1);
  if (cls.starts_with('.')) cls.remove_prefix(1);
  if (cls.empty()) return false;
  return is_valid_package_name(package) && segments_ok(cls, true, nullptr);
}

std::optional<std::string> next_home_activity(LineReader& lines) {
  while (auto raw = lines.next()) {
    auto line = trim(*raw);
    if (line.empty() || line.contains("=") || line.starts_with('.')) continue;
    if (is_valid_component(line)) return std::string(line);
  }
  return std::nullopt;
}

PrecheckResult parse_precheck(std::string_view owners, std::string_view users, std::string_view accounts,
                              std::string_view package) {
  PrecheckResult r;
  if (auto owner = parse_device_owner(owners)) {
    std::string_view o = *owner;
    if (o.starts_with(kTvAppPackage) && o.substr(kTvAppPackage.size()).starts_with('/')) {
      r.already_owner = true;
    } else {
      r.other_owner = std::move(*owner);
    }
  }

  // The first "Accounts: N" line decides; without one, the "Account {" lines are counted.
  std::optional<std::uint32_t> stated;
  std::uint32_t listed = 0;
  LineReader account_lines(accounts);
  while (auto line = account_lines.next()) {
    auto t = trim(*line);
    if (!stated && t.starts_with(kAccounts)) stated = parse_unsigned<std::uint32_t>(trim(t.substr(kAccounts.size())));
    if (t.starts_with("Account {")) ++listed;
  }
  r.accounts = stated.value_or(listed);

  std::uint32_t user_infos = 0;
  for (auto at = users.find("UserInfo{"); at != std::string_view::npos; at = users.find("UserInfo{", at + 9))
    ++user_infos;
  r.extra_users = user_infos > 1 ? user_infos - 1 : 0;

  LineReader package_lines(package);
  while (auto line = package_lines.next()) {
    auto t = trim(*line);
    if (t.starts_with(kVersionName)) {
      r.app_installed_version = tv_text(trim(t.substr(kVersionName.size())));
      break;
    }
  }
  return r;
}

bool has_success_line(std::string_view output) {
  LineReader lines(output);
  while (auto line = lines.next()) {
    if (trim(*line) == "Success") return true;
  }
  return false;
}

std::string_view uninstall_failure_code(std::string_view output) {
  for (const auto& [marker, code] : kRemovalMarkers) {
    if (output.find(marker) != std::string_view::npos) return code;
  }
  return "uninstall_failed";
}

bool start_failed(std::string_view output) { return output.contains("Error") || output.contains("Exception"); }

std::optional<std::string_view> set_device_owner_refusal(std::string_view output) {
  auto lower = lower_for_matching(output);
  if (lower.contains("success")) return std::nullopt;
  if (lower.contains("already some accounts") || lower.contains("accounts on the device")) return "accounts_present";
  if (lower.contains("several users") || lower.contains("already some users")) return "users_present";
  if (lower.contains("device owner is already set") || lower.contains("already has a device owner"))
    return "other_owner";
  if (lower.contains("already provisioned") || lower.contains("already set up")) return "already_provisioned";
  return "unknown";
}

bool home_resolves_to_tv_app(std::string_view resolve) {
  std::optional<std::string_view> last;
  LineReader lines(resolve);
  while (auto line = lines.next()) {
    auto t = trim(*line);
    if (!t.empty()) last = t;
  }
  return last && last->starts_with(kTvAppPackage) && last->substr(kTvAppPackage.size()).starts_with('/');
}

}  // namespace qelvo
