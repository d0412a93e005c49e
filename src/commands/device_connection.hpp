// Helpers of the listing, connecting, pairing and port-search commands.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/reply.hpp"
#include "device/backend.hpp"
#include "net/lan_interface.hpp"

namespace qelvo {

// The wait of a connect in whole seconds: none gives 60, else 10..180.
std::uint64_t clamp_wait_secs(std::optional<std::uint64_t> wait_secs);

// "ip:port", with the ip exactly as the page sent it.
std::string connect_target(std::string_view ip, std::uint16_t port);

// {"target","stage","waitSecs"}
Json connect_progress_payload(const std::string& target, ConnectStage stage, std::uint64_t wait_secs);

// The rejection text of device_connect.
std::string connect_error_text(const AdbError& e);

bool valid_pairing_code(std::string_view code);
bool valid_pairing_guid(std::string_view guid);

// The part of a full service name before "._adb-tls-connect." (the whole name without it).
std::string_view connect_instance_name(std::string_view full_name);

struct ConnectServiceRecord {
  std::string name;
  std::uint16_t port = 0;
  std::vector<IpAddress> addresses;
};

// Whether one record is a hit: by guid (ASCII case ignored) or by IPv4 address; a port of 0 never counts.
std::optional<std::uint16_t> connect_hit(const ConnectServiceRecord& record, const std::optional<std::string>& guid,
                                         const Ipv4& ip);

// The hit among the records of a phase, newest first: by guid (ASCII case
// ignored), then by IPv4 address; a port of 0 never counts.
std::optional<std::uint16_t> find_connect_hit(const std::vector<ConnectServiceRecord>& records,
                                              const std::optional<std::string>& guid, const Ipv4& ip);

// The listening times of the two search phases (7 s, then 5 s on the LAN interface).
struct ConnectPortPhases {
  std::chrono::milliseconds first{7000};
  std::chrono::milliseconds second{5000};
};
// Replaces the phase lengths of later searches (tests shorten them).
void set_connect_port_phases(ConnectPortPhases phases);
ConnectPortPhases connect_port_phases();

// The blocking search of device_find_connect_port.
std::optional<std::uint16_t> find_connect_port(const Ipv4& ip, const std::optional<std::string>& guid);

}  // namespace qelvo
