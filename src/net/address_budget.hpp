// Room for what a discovery hears on a busy or hostile network, counted by the
// address an answer names, so that a flood of answers can never decide which
// of the devices looked for are kept.
//
// The addresses looked for (a survey's targets, the one TV a search is after)
// always have room. Every other address takes one of `other_addresses`
// places, first come; an address gives its place back when its last entry is
// given back. At one address each kind of entry (a service type, the SSDP
// replies) has at most `per_kind` places.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "net/lan_interface.hpp"

namespace qelvo {

class AddressBudget {
 public:
  AddressBudget(std::vector<Ipv4> wanted, std::size_t other_addresses, std::size_t per_kind);

  // One of the addresses looked for.
  bool wanted(const IpAddress& address) const;
  // Takes one place of `kind` at `address`; false when there is no room.
  bool take(const IpAddress& address, std::string_view kind);
  // Gives back one place taken before.
  void give_back(const IpAddress& address, std::string_view kind);

 private:
  struct Places {
    std::size_t total = 0;
    std::map<std::string, std::size_t, std::less<>> by_kind;
  };
  std::vector<Ipv4> wanted_;  // sorted
  std::size_t other_limit_;
  std::size_t per_kind_;
  std::size_t others_in_use_ = 0;
  std::map<std::variant<Ipv4, Ipv6>, Places> places_;  // addresses holding at least one entry
};

// An AddressBudget that also knows who said where an entry lives. An entry
// sent by the address it names is that device's own word; any other is a
// claim made for it. Own entries come first at every address: they take a
// place even when the address is full or the pool of other addresses has no
// room, and a claim gives way to them. A claim never pushes out anything. One
// sender's claims about addresses outside the ones looked for take at most
// `claims_per_sender` places; past that its own oldest such claim gives way.
class PlaceBook {
 public:
  using Id = std::uint64_t;
  static constexpr std::size_t kDefaultClaimsPerSender = 16;

  PlaceBook(std::vector<Ipv4> wanted, std::size_t other_addresses, std::size_t per_kind,
            std::size_t claims_per_sender = kDefaultClaimsPerSender);

  bool wanted(const IpAddress& address) const { return budget_.wanted(address); }
  // Takes a place of `kind` at `address` for the entry `id` (not holding one yet), said by
  // `sender` (none: unknown, a claim). False when there is no room. The entries that gave
  // way are added to `evicted`; they no longer hold a place.
  bool take(Id id, const IpAddress& address, std::string_view kind, std::optional<Ipv4> sender,
            std::vector<Id>& evicted);
  // Gives back the place of `id`, if it holds one.
  void give_back(Id id);
  bool holds(Id id) const { return entries_.contains(id); }
  bool own(Id id) const;

 private:
  struct Entry {
    IpAddress address;
    std::string kind;
    std::optional<Ipv4> sender;
    bool own = false;
    std::optional<std::uint64_t> outside_claim;  // its number among the claims about other addresses
  };
  using Spot = std::pair<std::variant<Ipv4, Ipv6>, std::string>;  // address and kind

  bool evict_claim_at(const Spot& spot, std::vector<Id>& evicted);
  bool evict_oldest_outside_claim(std::optional<Ipv4> of_sender, std::vector<Id>& evicted);

  AddressBudget budget_;
  std::size_t per_kind_;
  std::size_t claims_per_sender_;
  std::map<Id, Entry> entries_;
  std::map<Spot, std::vector<Id>> holders_;
  std::uint64_t claim_count_ = 0;
  std::map<std::uint64_t, Id> outside_claims_;                                    // oldest first
  std::map<std::optional<Ipv4>, std::map<std::uint64_t, Id>> outside_by_sender_;  // the same, by sender
};

}  // namespace qelvo
