// Reading the technician's address ranges into the survey's target list.
//
// Each entry, trimmed, is one address ("192.168.1.20"), a first-last pair
// ("192.168.1.20-192.168.1.40") or an address with a prefix of 22 to 32
// ("192.168.1.0/24"; without network and broadcast below /31). Every address
// must be private; duplicates are dropped, first place kept; at most 1024.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "net/lan_interface.hpp"

namespace qelvo {

inline constexpr std::size_t kMaxSurveyTargets = 1024;

// The address as a number, first octet most significant.
constexpr std::uint32_t ipv4_number(const Ipv4& a) {
  return (std::uint32_t{a[0]} << 24) | (std::uint32_t{a[1]} << 16) | (std::uint32_t{a[2]} << 8) | std::uint32_t{a[3]};
}

// The target list, or none when the default targets apply (no list, or only
// blank entries). Failures: "invalid range: {}", "prefix too large: {}",
// "not a private address: {}", "too many hosts (max 1024)"; the first failing
// entry ends the reading.
std::expected<std::optional<std::vector<Ipv4>>, std::string> parse_ranges(
    const std::optional<std::vector<std::string>>& ranges);

}  // namespace qelvo
