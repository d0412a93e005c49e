// The survey's mDNS browse: the service types TVs announce, turned into hosts.
#pragma once

#include <array>
#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "net/address_budget.hpp"
#include "net/mdns/mdns.hpp"
#include "survey/survey_host.hpp"

namespace qelvo {

struct MdnsSurveyType {
  std::string_view browsed;  // as asked for
  std::string_view stored;   // as kept in a host's services
};

// Browsed in this order.
inline constexpr std::array<MdnsSurveyType, 5> kMdnsSurveyTypes{{
    {"_googlecast._tcp.local.", "_googlecast._tcp"},
    {"_androidtvremote2._tcp.local.", "_androidtvremote2._tcp"},
    {"_adb-tls-connect._tcp.local.", "_adb-tls-connect._tcp"},
    {"_adb-tls-pairing._tcp.local.", "_adb-tls-pairing._tcp"},
    {"_samsungmsf._tcp.local.", "_samsungmsf._tcp"},
}};

// The longest name or model kept from an announcement, in bytes.
inline constexpr std::size_t kMaxAnnouncedTextBytes = 255;

// One host per IPv4 address of a resolved service (IPv6 addresses are passed
// over): the stored type, the name from TXT "fn" (else the instance part of the
// full name), the model from TXT "md" and the brand guessed from model or name.
// A TXT value that is missing or not valid UTF-8 reads as the empty text. Name
// and model are made fit to be shown (sanitize_display_text) before the brand
// is guessed from them.
std::vector<SurveyHost> hosts_from_service(const mdns::ResolvedService& service, std::string_view stored_type);

// The hosts of one browse, folded while they are collected: one per service
// instance (of one browsed type) and IPv4 address, in the order first seen. A
// service resolved again replaces the name, model and brand of its hosts (the
// latest TXT wins). New hosts are bounded by address and by the sender that
// announced the service, as the browser bounds services (PlaceBook): every
// target has room for mdns::kServicesPerAddress hosts of each type, any other
// address takes one of `other_addresses` places; a device's own services take
// a place before what other senders claim for its address, and one sender's
// claims about other addresses take at most mdns::kClaimsPerSender places.
// The hosts the devices announced themselves come first, so a row takes its
// name and model from the device's own word.
class MdnsHostFold {
 public:
  explicit MdnsHostFold(std::vector<Ipv4> targets = {}, std::size_t other_addresses = kSurveySourceLimit)
      : budget_(std::move(targets), other_addresses, mdns::kServicesPerAddress, mdns::kClaimsPerSender) {}
  void add(const mdns::ResolvedService& service, std::string_view stored_type);
  std::size_t size() const { return hosts_.size(); }
  std::vector<SurveyHost> take();

 private:
  using Key = std::tuple<std::string, std::string, std::string>;  // type, name, ip
  struct Held {
    SurveyHost host;
    Key key;
  };
  PlaceBook budget_;
  PlaceBook::Id next_id_ = 0;
  std::map<PlaceBook::Id, Held> hosts_;  // in the order first seen
  std::map<Key, PlaceBook::Id> index_;
};

// Browses every survey type until `window` has passed, taking the resolved
// services in passes 50 ms apart and folding them (MdnsHostFold). Blocking; it
// ends at the first pass after the window, however many events keep coming.
// The browser and the fold keep room for every address of `targets`. A
// browser that cannot start gives no hosts; a type that cannot be browsed is
// left out.
std::vector<SurveyHost> browse_mdns(std::chrono::milliseconds window, std::vector<Ipv4> targets = {});

}  // namespace qelvo
