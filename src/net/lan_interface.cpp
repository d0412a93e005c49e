/*
 * Chooses the one private IPv4 address that stands for this computer on its LAN, going by adapter
 * names and address ranges alone. The system's listing becomes a flat list of name and address
 * pairs, scoring refuses or ranks each pair, and the choice keeps the lowest score. No state is
 * held between calls, so a result describes the adapters only at the moment of the listing.
 */
#include "net/lan_interface.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <fmt/format.h>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/files.hpp"
#include "util/text.hpp"

namespace qelvo {
namespace {

constexpr std::string_view kVirtualAdapterPrefixes[] = {
    "rmnet", "ccmni",   "ccemni", "pdp",       "wwan", "radio", "seth",   "v4-",  "clat", "tun",
    "tap",   "ppp",     "ipsec",  "wg",        "utun", "dummy", "docker", "veth", "br-",  "virbr",
    "vmnet", "vboxnet", "zt",     "tailscale", "awdl", "llw",   "gif",    "stf",  "p2p"};
constexpr std::string_view kVirtualAdapterWords[] = {"vethernet", "virtualbox", "vmware", "hyper-v",
                                                     "loopback",  "bluetooth",  "vpn",    "pseudo"};
constexpr std::string_view kScore0Prefixes[] = {
    "wlan", "wlp", "wl", "mlan", "eth", "en", "wi-fi", "wifi", "wireless", "ethernet", "local area connection"};
constexpr std::string_view kScore1Prefixes[] = {"ap", "swlan", "softap"};

}  // namespace

std::string ipv4_text(const Ipv4& a) { return fmt::format("{}.{}.{}.{}", a[0], a[1], a[2], a[3]); }

std::optional<Ipv4> parse_ipv4(std::string_view text) {
  Ipv4 out{};
  std::size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= text.size() || text[i] != '.') return std::nullopt;
      ++i;
    }
    std::size_t start = i;
    unsigned value = 0;
    // Three digits at most keep the value under 1000, so it cannot overflow. A longer number
    // leaves a digit behind: "1.2.3.1000" reads 100 for the last part, and the leftover "0" fails
    // the end check.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3) {
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
    }
    if (i == start || value > 255) return std::nullopt;
    if (i - start > 1 && text[start] == '0') return std::nullopt;  // no leading zeros
    out[part] = static_cast<std::uint8_t>(value);
  }
  if (i != text.size()) return std::nullopt;
  return out;
}

bool is_private_ipv4(const Ipv4& a) {
  return a[0] == 10 || (a[0] == 172 && a[1] >= 16 && a[1] <= 31) || (a[0] == 192 && a[1] == 168);
}

bool is_private_ipv4(const IpAddress& a) { return a.is_v4() && is_private_ipv4(std::get<Ipv4>(a.value)); }

std::optional<InterfaceScore> score_interface(const std::string& name, const IpAddress& address) {
  // An IPv6 address is refused here as well, so the std::get below cannot throw.
  if (!is_private_ipv4(address)) return std::nullopt;
  const Ipv4 v4 = std::get<Ipv4>(address.value);
  const std::string lower = ascii_lowercase(name);
  if (lower == "lo" || lower.starts_with("lo0")) return std::nullopt;
  // Refusals come before ranking because a name can match both kinds of list: "ethernet (vmware)"
  // starts like a LAN adapter but must be skipped.
  for (auto p : kVirtualAdapterPrefixes) {
    if (lower.starts_with(p)) return std::nullopt;
  }
  for (auto w : kVirtualAdapterWords) {
    if (lower.find(w) != std::string::npos) return std::nullopt;
  }
  for (auto p : kScore0Prefixes) {
    if (lower.starts_with(p)) return InterfaceScore{0, v4};
  }
  for (auto p : kScore1Prefixes) {
    if (lower.starts_with(p)) return InterfaceScore{1, v4};
  }
  return InterfaceScore{2, v4};
}

std::optional<LanInterface> choose_lan_interface(const std::vector<AdapterAddress>& candidates) {
  std::optional<LanInterface> best;
  // One above the worst real score. The comparison is strict, so the first listed wins a tie: eth0
  // (0), ap0 (1), wlan0 (0) gives eth0.
  int best_score = 3;
  for (const auto& c : candidates) {
    auto s = score_interface(c.name, c.address);
    if (!s) continue;
    if (!best || s->score < best_score) {
      best = LanInterface{c.name, s->ipv4};
      best_score = s->score;
    }
  }
  return best;
}

std::expected<std::vector<AdapterAddress>, std::string> list_adapter_addresses() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::unexpected(platform::errno_text(errno));
  std::vector<AdapterAddress> out;
  for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    // getifaddrs may list an adapter without an address, so the pointer is checked before its
    // family is read.
    if (it->ifa_addr == nullptr || it->ifa_name == nullptr) continue;
    if (it->ifa_addr->sa_family == AF_INET) {
      const auto* sin = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
      Ipv4 a{};
      // The address is stored in network order, so a plain copy puts the first octet at index 0.
      std::memcpy(a.data(), &sin->sin_addr, 4);
      out.push_back({it->ifa_name, IpAddress{a}});
    } else if (it->ifa_addr->sa_family == AF_INET6) {
      const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(it->ifa_addr);
      Ipv6 a{};
      std::memcpy(a.data(), &sin6->sin6_addr, 16);
      out.push_back({it->ifa_name, IpAddress{a}});
    }
  }
  freeifaddrs(list);
  return out;
}

std::optional<LanInterface> find_lan_interface() {
  auto listing = list_adapter_addresses();
  if (!listing) return std::nullopt;
  return choose_lan_interface(*listing);
}

}  // namespace qelvo
