// What a survey knows about one IPv4 address while it runs. Every source
// (mDNS, SSDP, the adb check) makes hosts of this shape; the merge joins the
// hosts of one address and the classification turns each into a row.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "device/backend.hpp"
#include "tv/precheck_result.hpp"

namespace qelvo {

// The most addresses outside the survey's targets for which one discovery
// source (the mDNS browse, the SSDP search) keeps hosts in one window, first
// come: four times the largest range a survey takes (a /22), so a flood of
// announcements cannot fill the memory. Every target always has room.
inline constexpr std::size_t kSurveySourceLimit = 4096;

struct SurveyHost {
  std::string ip;                     // dotted decimal
  std::vector<std::string> services;  // mDNS service types without ".local.", no repeats
  std::vector<std::string> ssdp;      // hints from SSDP replies (server, st, usn), repeats kept
  // An empty text is a value, not an absence.
  std::optional<std::string> mac;
  std::optional<std::string> name;
  std::optional<std::string> brand;
  std::optional<std::string> model;
  std::optional<std::string> android_version;
  std::optional<PrecheckResult> precheck;
  std::optional<DeviceState> adb_state;  // absent when no adb check ran

  SurveyHost() = default;
  explicit SurveyHost(std::string address) : ip(std::move(address)) {}

  // Adds a service type unless the host has it already.
  void add_service(std::string type) {
    if (std::find(services.begin(), services.end(), type) == services.end()) services.push_back(std::move(type));
  }

  bool operator==(const SurveyHost&) const = default;
};

// Joins the hosts of each address (the first host seen is the base; later
// hosts only fill what it lacks, add new services and append SSDP hints) and
// answers them in ascending numeric address order.
std::vector<SurveyHost> merge_survey_hosts(std::vector<SurveyHost> hosts);

}  // namespace qelvo
