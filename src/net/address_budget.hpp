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
#include <map>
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

}  // namespace qelvo
