// Reading and writing the DNS messages of multicast DNS service discovery.
//
// Packets come from anyone on the LAN: the reader checks every access against
// the packet's end, refuses compression pointers that do not point backwards
// (so no pointer loop can be followed), refuses labels over 63 bytes and
// names over 255 bytes, and drops records whose data does not fit.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "net/lan_interface.hpp"

namespace qelvo::mdns {

enum class RecordType : std::uint16_t { A = 1, Ptr = 12, Txt = 16, Aaaa = 28, Srv = 33, Any = 255 };

struct SrvData {
  std::uint16_t priority = 0;
  std::uint16_t weight = 0;
  std::uint16_t port = 0;
  std::string target;
  bool operator==(const SrvData&) const = default;
};

// One TXT string: "key=value" gives a value (possibly empty); a bare "key" gives none.
struct TxtEntry {
  std::string key;
  std::optional<std::string> value;
  bool operator==(const TxtEntry&) const = default;
};
using TxtData = std::vector<TxtEntry>;

struct ResourceRecord {
  std::string name;  // dotted, with the trailing dot: "tv._adb-tls-connect._tcp.local."
  std::uint16_t type = 0;
  std::uint16_t rrclass = 0;  // without the cache-flush bit
  bool cache_flush = false;
  std::uint32_t ttl = 0;
  // PTR target name, SRV, TXT, an A or AAAA address; monostate for other types.
  std::variant<std::monostate, std::string, SrvData, TxtData, Ipv4, Ipv6> data;
};

struct Message {
  std::uint16_t id = 0;
  bool response = false;
  std::vector<ResourceRecord> records;  // answers, authorities and additionals, in packet order
};

// Parses one datagram. None when the header or the question section is
// malformed; otherwise the records up to the first one that cannot be read
// (a truncated record ends the message, a record whose data is malformed is
// skipped on its own).
std::optional<Message> parse_message(std::span<const std::uint8_t> packet);

// Reads one possibly compressed name starting at `offset`. On success `offset`
// is moved past the name's bytes in place (not past pointer targets).
std::optional<std::string> read_name(std::span<const std::uint8_t> packet, std::size_t& offset);

// Splits TXT record data into its entries (empty strings are skipped).
std::optional<TxtData> parse_txt(std::span<const std::uint8_t> rdata);

struct Question {
  std::string name;
  RecordType type;
};

// A query message (id 0, no flags) asking the questions in order. Names whose
// labels do not fit the wire form are left out.
std::vector<std::uint8_t> build_query(const std::vector<Question>& questions);

// Case-insensitive (ASCII) comparison of DNS names.
bool same_name(std::string_view a, std::string_view b);

// "name." for "name" and "name." alike.
std::string with_trailing_dot(std::string_view name);

}  // namespace qelvo::mdns
