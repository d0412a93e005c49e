// Choosing the computer's LAN interface from its adapter addresses.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qelvo {

using Ipv4 = std::array<std::uint8_t, 4>;
using Ipv6 = std::array<std::uint8_t, 16>;

struct IpAddress {
  std::variant<Ipv4, Ipv6> value;
  bool is_v4() const { return std::holds_alternative<Ipv4>(value); }
};

std::string ipv4_text(const Ipv4& a);
std::optional<Ipv4> parse_ipv4(std::string_view text);

bool is_private_ipv4(const Ipv4& a);
bool is_private_ipv4(const IpAddress& a);

struct LanInterface {
  std::string name;
  Ipv4 ipv4{};
  bool operator==(const LanInterface&) const = default;
};

struct AdapterAddress {
  std::string name;
  IpAddress address;
};

// Every unicast IPv4/IPv6 address of every adapter, in the system's order.
std::expected<std::vector<AdapterAddress>, std::string> list_adapter_addresses();

struct InterfaceScore {
  int score = 2;  // 0 LAN name, 1 access-point name, 2 other
  Ipv4 ipv4{};
};

// None when the candidate is skipped.
std::optional<InterfaceScore> score_interface(const std::string& name, const IpAddress& address);

// The best candidate of a listing (pure).
std::optional<LanInterface> choose_lan_interface(const std::vector<AdapterAddress>& candidates);

// Lists the adapters afresh and chooses; a failed listing gives none.
std::optional<LanInterface> find_lan_interface();

}  // namespace qelvo
