// Finding the wireless-debugging connect port of a TV: an mDNS search for its
// "_adb-tls-connect._tcp" service, matched by pairing guid or by address.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/lan_interface.hpp"

namespace qelvo {

// The part of a full service name before "._adb-tls-connect." (the whole name without it).
std::string_view connect_instance_name(std::string_view full_name);

struct ConnectServiceRecord {
  std::string name;
  std::uint16_t port = 0;
  std::vector<IpAddress> addresses;
  std::optional<Ipv4> sender = std::nullopt;  // who announced it, when known
};

// Whether one record is a hit: by guid (ASCII case ignored) or by IPv4 address; a port of 0 never counts.
// An address hit needs the TV's own word: a record another sender announced for the address is none.
std::optional<std::uint16_t> connect_hit(const ConnectServiceRecord& record, const std::optional<std::string>& guid,
                                         const Ipv4& ip);

// The hit among the records of a phase, newest first: by guid (ASCII case
// ignored), then by IPv4 address (the TV's own word only); a port of 0 never counts.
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
