#include "device/connect_port.hpp"

#include <algorithm>
#include <mutex>
#include <thread>

#include "net/mdns/mdns.hpp"
#include "util/text.hpp"

namespace qelvo {
namespace {

constexpr std::string_view kAdbConnectType = "_adb-tls-connect._tcp.local.";
constexpr std::string_view kAdbConnectMarker = "._adb-tls-connect.";

std::mutex phases_mutex;
ConnectPortPhases phases_now;

// One search phase: a fresh browser listening until a hit or the deadline.
std::optional<std::uint16_t> search_phase(std::chrono::milliseconds length, bool lan_only, const Ipv4& ip,
                                          const std::optional<std::string>& guid) {
  auto browser = mdns::Browser::create();
  if (!browser) return std::nullopt;
  if (lan_only) {
    if (auto lan = find_lan_interface()) {
      (void)(*browser)->disable_all_interfaces();
      (void)(*browser)->enable_interface(lan->ipv4);
    }
  }
  auto stream = (*browser)->browse(kAdbConnectType);
  if (!stream) return std::nullopt;
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + length;
  std::vector<ConnectServiceRecord> records;
  std::optional<std::uint16_t> hit;
  while (!hit) {
    auto now = Clock::now();
    if (now >= deadline) break;
    auto slice = std::min<std::chrono::milliseconds>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + std::chrono::milliseconds(1),
        std::chrono::milliseconds(250));
    mdns::ServiceEvent event;
    auto got = (*stream)->next(slice, event);
    if (got == mdns::EventStream::Wait::Closed) {
      std::this_thread::sleep_for(slice);  // an ended stream does not end the phase early
      continue;
    }
    if (got != mdns::EventStream::Wait::Event || event.kind != mdns::ServiceEvent::Kind::ServiceResolved) continue;
    records.push_back({event.service.full_name, event.service.port, event.service.addresses});
    hit = find_connect_hit(records, guid, ip);
  }
  (*browser)->shutdown();
  return hit;
}

}  // namespace

std::string_view connect_instance_name(std::string_view full_name) {
  auto at = full_name.find(kAdbConnectMarker);
  return at == std::string_view::npos ? full_name : full_name.substr(0, at);
}

std::optional<std::uint16_t> find_connect_hit(const std::vector<ConnectServiceRecord>& records,
                                              const std::optional<std::string>& guid, const Ipv4& ip) {
  if (guid) {
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
      if (it->port != 0 && equal_ignoring_ascii_case(connect_instance_name(it->name), *guid)) return it->port;
    }
  }
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    if (it->port == 0) continue;
    bool at_ip = std::any_of(it->addresses.begin(), it->addresses.end(),
                             [&](const IpAddress& a) { return a.is_v4() && std::get<Ipv4>(a.value) == ip; });
    if (at_ip) return it->port;
  }
  return std::nullopt;
}

void set_connect_port_phases(ConnectPortPhases phases) {
  std::lock_guard g(phases_mutex);
  phases_now = phases;
}

ConnectPortPhases connect_port_phases() {
  std::lock_guard g(phases_mutex);
  return phases_now;
}

std::optional<std::uint16_t> find_connect_port(const Ipv4& ip, const std::optional<std::string>& guid) {
  const auto phases = connect_port_phases();
  if (auto hit = search_phase(phases.first, false, ip, guid)) return hit;
  return search_phase(phases.second, true, ip, guid);
}

}  // namespace qelvo
