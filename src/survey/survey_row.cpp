#include "survey/survey_row.hpp"

#include <algorithm>

#include "util/text.hpp"

namespace qelvo {

std::string_view survey_os_word(SurveyOs os) {
  switch (os) {
    case SurveyOs::Android: return "android";
    case SurveyOs::Tizen: return "tizen";
    case SurveyOs::Webos: return "webos";
    case SurveyOs::Other: break;
  }
  return "other";
}

std::string_view survey_status_word(SurveyStatus s) {
  switch (s) {
    case SurveyStatus::Ready: return "ready";
    case SurveyStatus::NeedsDebugAuth: return "needs_debug_auth";
    case SurveyStatus::NeedsPairingCode: return "needs_pairing_code";
    case SurveyStatus::DevModeOff: return "dev_mode_off";
    case SurveyStatus::HasGoogleAccount: return "has_google_account";
    case SurveyStatus::Installed: return "installed";
    case SurveyStatus::Unsupported: break;
  }
  return "unsupported";
}

std::string_view survey_note_word(SurveyNote n) {
  switch (n) {
    case SurveyNote::GoogleAccount: return "google_account";
    case SurveyNote::OtherDeviceOwner: return "other_device_owner";
    case SurveyNote::ExtraUsers: return "extra_users";
    case SurveyNote::PrecheckUnavailable: return "precheck_unavailable";
    case SurveyNote::AdbOffline: return "adb_offline";
    case SurveyNote::SamsungTizen: return "samsung_tizen";
    case SurveyNote::LgWebos: return "lg_webos";
    case SurveyNote::UnknownOs: break;
  }
  return "unknown_os";
}

namespace {

bool any_service_starts_with(const SurveyHost& host, std::initializer_list<std::string_view> prefixes) {
  return std::any_of(host.services.begin(), host.services.end(), [&](const std::string& s) {
    return std::any_of(prefixes.begin(), prefixes.end(), [&](std::string_view p) { return s.starts_with(p); });
  });
}

// Lowercased (ASCII) containment of any of the words.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> words) {
  const std::string lower = ascii_lowercase(text);
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}

bool any_ssdp_contains(const SurveyHost& host, std::initializer_list<std::string_view> words) {
  return std::any_of(host.ssdp.begin(), host.ssdp.end(), [&](const std::string& s) { return contains_any(s, words); });
}

bool brand_contains(const SurveyHost& host, std::string_view word) {
  return host.brand && contains_any(*host.brand, {word});
}

struct StatusNote {
  SurveyStatus status;
  std::optional<SurveyNote> note;
};

StatusNote status_of(const SurveyHost& host, SurveyOs os) {
  if (const auto& p = host.precheck) {
    if (p->app_installed_version) return {SurveyStatus::Installed, std::nullopt};
    if (p->accounts > 0) return {SurveyStatus::HasGoogleAccount, SurveyNote::GoogleAccount};
    if (p->other_owner) return {SurveyStatus::HasGoogleAccount, SurveyNote::OtherDeviceOwner};
    if (p->extra_users > 0) return {SurveyStatus::Ready, SurveyNote::ExtraUsers};
    return {SurveyStatus::Ready, std::nullopt};
  }
  if (host.adb_state) {
    switch (*host.adb_state) {
      case DeviceState::Device: return {SurveyStatus::Ready, SurveyNote::PrecheckUnavailable};
      case DeviceState::Unauthorized: return {SurveyStatus::NeedsDebugAuth, std::nullopt};
      case DeviceState::Offline:
      case DeviceState::Unknown: return {SurveyStatus::NeedsDebugAuth, SurveyNote::AdbOffline};
    }
  }
  if (any_service_starts_with(host, {"_adb-tls-pairing._tcp", "_adb-tls-connect._tcp"})) {
    return {SurveyStatus::NeedsPairingCode, std::nullopt};
  }
  switch (os) {
    case SurveyOs::Android: return {SurveyStatus::DevModeOff, std::nullopt};
    case SurveyOs::Tizen: return {SurveyStatus::Unsupported, SurveyNote::SamsungTizen};
    case SurveyOs::Webos: return {SurveyStatus::Unsupported, SurveyNote::LgWebos};
    case SurveyOs::Other: break;
  }
  return {SurveyStatus::Unsupported, SurveyNote::UnknownOs};
}

}  // namespace

SurveyOs guess_os(const SurveyHost& host) {
  if (host.adb_state) return SurveyOs::Android;
  if (any_service_starts_with(host, {"_googlecast._tcp", "_androidtvremote", "_adb-tls-"})) return SurveyOs::Android;
  if (host.android_version) return SurveyOs::Android;
  if (any_service_starts_with(host, {"_samsungmsf._tcp"})) return SurveyOs::Tizen;
  if (any_ssdp_contains(host, {"samsung", "tizen"}) || brand_contains(host, "samsung")) return SurveyOs::Tizen;
  if (any_ssdp_contains(host, {"webos", "lge-com", "lge"})) return SurveyOs::Webos;
  if (brand_contains(host, "lg")) return SurveyOs::Webos;
  return SurveyOs::Other;
}

SurveyRow classify_survey_host(SurveyHost host, const ArpMap& arp) {
  SurveyRow row;
  row.os = guess_os(host);
  const auto [status, note] = status_of(host, row.os);
  row.status = status;
  row.notes = note;
  if (host.mac) {
    row.mac = std::move(host.mac);
  } else if (auto it = arp.find(host.ip); it != arp.end()) {
    row.mac = it->second;
  }
  if (host.precheck) {
    row.our_app_version = std::move(host.precheck->app_installed_version);
    row.device_owner = host.precheck->already_owner;
  }
  row.ip = std::move(host.ip);
  row.name = std::move(host.name);
  row.brand = std::move(host.brand);
  row.model = std::move(host.model);
  row.android_version = std::move(host.android_version);
  return row;
}

Json survey_row_json(const SurveyRow& row) {
  Json j = Json::object();
  auto put = [&j](const char* key, const std::optional<std::string>& v) {
    if (v) j[key] = *v;
  };
  j["ip"] = row.ip;
  put("mac", row.mac);
  put("name", row.name);
  put("brand", row.brand);
  put("model", row.model);
  put("android_version", row.android_version);
  j["os"] = survey_os_word(row.os);
  j["status"] = survey_status_word(row.status);
  put("our_app_version", row.our_app_version);
  if (row.device_owner) j["device_owner"] = *row.device_owner;
  if (row.notes) j["notes"] = survey_note_word(*row.notes);
  return j;
}

Json survey_rows_json(const std::vector<SurveyRow>& rows) {
  Json out = Json::array();
  for (const auto& r : rows) out.push_back(survey_row_json(r));
  return out;
}

}  // namespace qelvo
