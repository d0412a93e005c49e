#include "survey/ranges.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <unordered_set>

#include "util/text.hpp"

namespace qelvo {
namespace {

Ipv4 from_u32(std::uint32_t n) {
  return {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
          static_cast<std::uint8_t>(n)};
}

std::optional<std::uint32_t> address_of(std::string_view text) {
  text = trim(text);
  if (text.size() > 15) return std::nullopt;
  auto a = parse_ipv4(text);
  if (!a) return std::nullopt;
  return ipv4_number(*a);
}

// An optional "+" and decimal digits within 32 bits.
std::optional<std::uint32_t> prefix_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
    if (n > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(n);
}

struct Span {
  std::uint32_t first;
  std::uint32_t last;
};

std::expected<Span, std::string> read_entry(std::string_view entry) {
  auto invalid = [&] { return std::unexpected(fmt::format("invalid range: {}", entry)); };
  Span span{};
  if (auto slash = entry.find('/'); slash != std::string_view::npos) {
    auto base = address_of(entry.substr(0, slash));
    if (!base) return invalid();
    auto prefix = prefix_number(trim(entry.substr(slash + 1)));
    if (!prefix) return invalid();
    if (*prefix < 22 || *prefix > 32) return std::unexpected(fmt::format("prefix too large: {}", entry));
    const std::uint32_t mask = *prefix == 32 ? UINT32_MAX : ~(UINT32_MAX >> *prefix);
    span = {*base & mask, (*base & mask) | ~mask};
    if (*prefix < 31) {
      span.first += 1;
      span.last -= 1;
    }
  } else if (auto dash = entry.find('-'); dash != std::string_view::npos) {
    auto first = address_of(entry.substr(0, dash));
    auto last = address_of(entry.substr(dash + 1));
    if (!first || !last) return invalid();
    span = {*first, *last};
  } else {
    auto only = address_of(entry);
    if (!only) return invalid();
    span = {*only, *only};
  }
  if (span.last < span.first) return invalid();
  return span;
}

}  // namespace

std::expected<std::optional<std::vector<Ipv4>>, std::string> parse_ranges(
    const std::optional<std::vector<std::string>>& ranges) {
  if (!ranges) return std::nullopt;
  std::vector<Ipv4> targets;
  std::unordered_set<std::uint32_t> seen;
  bool any_entry = false;
  for (const auto& raw : *ranges) {
    const std::string_view entry = trim(raw);
    if (entry.empty()) continue;
    any_entry = true;
    auto span = read_entry(entry);
    if (!span) return std::unexpected(span.error());
    // Counted with a check at the end, so the walk stops at the last address
    // even when that is 255.255.255.255.
    for (std::uint32_t n = span->first;; ++n) {
      const Ipv4 a = from_u32(n);
      if (!is_private_ipv4(a)) return std::unexpected(fmt::format("not a private address: {}", ipv4_text(a)));
      if (seen.insert(n).second) {
        targets.push_back(a);
        if (targets.size() > kMaxSurveyTargets) {
          return std::unexpected(fmt::format("too many hosts (max {})", kMaxSurveyTargets));
        }
      }
      if (n == span->last) break;
    }
  }
  if (!any_entry) return std::nullopt;
  return std::optional<std::vector<Ipv4>>(std::move(targets));
}

}  // namespace qelvo
