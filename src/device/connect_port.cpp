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
  // Only the TV looked for matters: the browser keeps its address and its name and nothing else.
  mdns::Intake intake{{ip}, {}, 0};
  if (guid) {
    intake.keep_name = [guid = *guid](std::string_view full_name) {
      return equal_ignoring_ascii_case(connect_instance_name(full_name), guid);
    };
  }
  auto browser = mdns::Browser::create(std::move(intake));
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
  // Every earlier record of the phase was tried when it came and gave no hit, so only the
  // newest one can: it is tried alone, and no record is kept (a flood of resolutions costs
  // constant memory and time per event).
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
    hit = connect_hit(ConnectServiceRecord{event.service.full_name, event.service.port, event.service.addresses,
                                           event.service.sender},
                      guid, ip);
  }
  (*browser)->shutdown();
  return hit;
}

}  // namespace

std::string_view connect_instance_name(std::string_view full_name) {
  auto at = full_name.find(kAdbConnectMarker);
  return at == std::string_view::npos ? full_name : full_name.substr(0, at);
}

namespace {

bool guid_hit(const ConnectServiceRecord& r, const std::string& guid) {
  return r.port != 0 && equal_ignoring_ascii_case(connect_instance_name(r.name), guid);
}

bool address_hit(const ConnectServiceRecord& r, const Ipv4& ip) {
  if (r.port == 0 || (r.sender && *r.sender != ip)) return false;
  return std::any_of(r.addresses.begin(), r.addresses.end(),
                     [&](const IpAddress& a) { return a.is_v4() && std::get<Ipv4>(a.value) == ip; });
}

}  // namespace

std::optional<std::uint16_t> connect_hit(const ConnectServiceRecord& record, const std::optional<std::string>& guid,
                                         const Ipv4& ip) {
  if ((guid && guid_hit(record, *guid)) || address_hit(record, ip)) return record.port;
  return std::nullopt;
}

std::optional<std::uint16_t> find_connect_hit(const std::vector<ConnectServiceRecord>& records,
                                              const std::optional<std::string>& guid, const Ipv4& ip) {
  if (guid) {
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
      if (guid_hit(*it, *guid)) return it->port;
    }
  }
  for (auto it = records.rbegin(); it != records.rend(); ++it) {
    if (address_hit(*it, ip)) return it->port;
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
