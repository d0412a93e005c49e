// SSDP search: ask every device on the local network to show itself and read
// the hint headers of the replies.
#pragma once

#include <array>
#include <asio.hpp>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/address_budget.hpp"
#include "survey/survey_host.hpp"

namespace qelvo {

// The search targets asked for, in this order.
inline constexpr std::array<std::string_view, 4> kSsdpSearchTargets{
    "ssdp:all",
    "urn:dial-multiscreen-org:service:dial:1",
    "urn:lge-com:service:webos-second-screen:1",
    "urn:samsung.com:device:RemoteControlReceiver:1",
};

// The headers whose values are kept as hints, in this order.
inline constexpr std::array<std::string_view, 3> kSsdpHintHeaders{"server", "st", "usn"};
// A hint is cut to this many bytes (after the repair of invalid UTF-8), never inside a character.
inline constexpr std::size_t kMaxSsdpHintBytes = 256;

inline constexpr std::string_view kSsdpGroup = "239.255.255.250";
inline constexpr unsigned short kSsdpPort = 1900;

// The M-SEARCH datagram for one search target.
std::string ssdp_request(std::string_view search_target);

// Header name (trimmed, ASCII lowercased) to value (trimmed); the status line
// and lines without a colon are passed over; a repeated name keeps its last value.
std::map<std::string, std::string> parse_ssdp_headers(std::string_view text);

// One accepted reply: its private IPv4 sender, the hint values present
// (server, st, usn in that order) and the brand of the first hint that names one.
struct SsdpReply {
  std::string ip;
  std::vector<std::string> hints;
  std::optional<std::string> brand;
  bool operator==(const SsdpReply&) const = default;
};

// None for a sender that is IPv6 or not a private IPv4 address. Invalid UTF-8
// in the datagram is read with replacement characters; each hint is cut to
// kMaxSsdpHintBytes.
std::optional<SsdpReply> read_ssdp_reply(const asio::ip::address& sender, std::string_view datagram);

// The replies of one search, folded while they are collected: one record per
// sender in the order first heard, holding the distinct hint values of all its
// replies in arrival order (at most `hint_limit`) and the first brand any of
// them named. Every target has room for its record; any other sender takes one
// of `other_senders` places, first come, and a new sender past them is dropped.
class SsdpReplyFold {
 public:
  static constexpr std::size_t kDefaultHintLimit = 16;
  explicit SsdpReplyFold(std::vector<Ipv4> targets = {}, std::size_t other_senders = kSurveySourceLimit,
                         std::size_t hint_limit = kDefaultHintLimit)
      : senders_(std::move(targets), other_senders, 1), hint_limit_(hint_limit) {}
  void add(SsdpReply reply);
  std::size_t size() const { return replies_.size(); }
  std::vector<SsdpReply> take() { return std::move(replies_); }

 private:
  AddressBudget senders_;
  std::size_t hint_limit_;
  std::vector<SsdpReply> replies_;
  std::map<std::string, std::size_t> index_;  // by sender
};

// Binds 0.0.0.0:0, sends the four searches to the SSDP group and collects the
// replies until `window` after the last send, folded by sender (SsdpReplyFold,
// with room for every sender among `targets`). The deadline is looked at
// before every receive, so replies that keep coming never stretch the window.
// Never fails: a socket that cannot be bound gives no replies, a failed send is
// skipped, a failed receive ends the collection with what was found.
asio::awaitable<std::vector<SsdpReply>> search_ssdp(std::chrono::milliseconds window, std::vector<Ipv4> targets = {});

}  // namespace qelvo
