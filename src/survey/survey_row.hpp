// One surveyed TV as the page receives, shows, exports and uploads it, and
// the classification that turns a merged SurveyHost into it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "survey/arp.hpp"
#include "survey/survey_host.hpp"
#include "util/json.hpp"

namespace qelvo {

enum class SurveyOs : std::uint8_t { Android, Tizen, Webos, Other };

enum class SurveyStatus : std::uint8_t {
  Ready,
  NeedsDebugAuth,
  NeedsPairingCode,
  DevModeOff,
  HasGoogleAccount,
  Installed,
  Unsupported,
};

enum class SurveyNote : std::uint8_t {
  GoogleAccount,
  OtherDeviceOwner,
  ExtraUsers,
  PrecheckUnavailable,
  AdbOffline,
  SamsungTizen,
  LgWebos,
  UnknownOs,
};

std::string_view survey_os_word(SurveyOs os);
std::string_view survey_status_word(SurveyStatus s);
std::string_view survey_note_word(SurveyNote n);

struct SurveyRow {
  std::string ip;
  std::optional<std::string> mac;
  std::optional<std::string> name;
  std::optional<std::string> brand;
  std::optional<std::string> model;
  std::optional<std::string> android_version;
  SurveyOs os = SurveyOs::Other;
  SurveyStatus status = SurveyStatus::Unsupported;
  std::optional<std::string> our_app_version;  // the precheck's installed TV app version
  std::optional<bool> device_owner;            // present when the precheck ran
  std::optional<SurveyNote> notes;
  bool operator==(const SurveyRow&) const = default;
};

SurveyOs guess_os(const SurveyHost& host);

// The MAC comes from the host, else from the ARP entry of its exact ip text.
SurveyRow classify_survey_host(SurveyHost host, const ArpMap& arp);

// Keys in row order; absent values are left out, never written as null.
Json survey_row_json(const SurveyRow& row);
Json survey_rows_json(const std::vector<SurveyRow>& rows);

}  // namespace qelvo
