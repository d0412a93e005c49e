#include "net/address_budget.hpp"

#include <algorithm>

namespace qelvo {

AddressBudget::AddressBudget(std::vector<Ipv4> wanted, std::size_t other_addresses, std::size_t per_kind)
    : wanted_(std::move(wanted)), other_limit_(other_addresses), per_kind_(per_kind) {
  std::sort(wanted_.begin(), wanted_.end());
}

bool AddressBudget::wanted(const IpAddress& address) const {
  return address.is_v4() && std::binary_search(wanted_.begin(), wanted_.end(), std::get<Ipv4>(address.value));
}

bool AddressBudget::take(const IpAddress& address, std::string_view kind) {
  auto it = places_.find(address.value);
  if (it == places_.end()) {
    const bool other = !wanted(address);
    if (per_kind_ == 0 || (other && others_in_use_ >= other_limit_)) return false;
    it = places_.emplace(address.value, Places{}).first;
    if (other) ++others_in_use_;
  }
  auto& places = it->second;
  auto kind_it = places.by_kind.find(kind);
  if (kind_it == places.by_kind.end()) kind_it = places.by_kind.emplace(std::string(kind), 0).first;
  if (kind_it->second >= per_kind_) return false;
  ++kind_it->second;
  ++places.total;
  return true;
}

void AddressBudget::give_back(const IpAddress& address, std::string_view kind) {
  auto it = places_.find(address.value);
  if (it == places_.end()) return;
  auto& places = it->second;
  auto kind_it = places.by_kind.find(kind);
  if (kind_it == places.by_kind.end() || kind_it->second == 0) return;
  if (--kind_it->second == 0) places.by_kind.erase(kind_it);
  if (--places.total > 0) return;
  places_.erase(it);
  if (!wanted(address)) --others_in_use_;
}

}  // namespace qelvo
