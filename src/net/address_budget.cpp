/*
 * Limits how many entries are held per address and kind, and how many addresses outside the wanted
 * list are held at once. AddressBudget does the counting; PlaceBook ties each place to an id and
 * decides who gives way when room runs out. An entry whose sender is the address itself can push
 * out claims made by others. PlaceBook's maps and the budget describe the same entries, so they
 * change together in take and give_back.
 */
#include "net/address_budget.hpp"

#include <algorithm>

namespace qelvo {

AddressBudget::AddressBudget(std::vector<Ipv4> wanted, std::size_t other_addresses, std::size_t per_kind)
    : wanted_(std::move(wanted)), other_limit_(other_addresses), per_kind_(per_kind) {
  // wanted() uses a binary search, which needs this order.
  std::sort(wanted_.begin(), wanted_.end());
}

bool AddressBudget::wanted(const IpAddress& address) const {
  return address.is_v4() && std::binary_search(wanted_.begin(), wanted_.end(), std::get<Ipv4>(address.value));
}

bool AddressBudget::take(const IpAddress& address, std::string_view kind) {
  auto it = places_.find(address.value);
  if (it == places_.end()) {
    const bool other = !wanted(address);
    // Tested before a record is made, so a refused address leaves nothing behind and uses no place
    // of the pool.
    if (per_kind_ == 0 || (other && others_in_use_ >= other_limit_)) return false;
    it = places_.emplace(address.value, Places{}).first;
    if (other) ++others_in_use_;
  }
  auto& places = it->second;
  auto kind_it = places.by_kind.find(kind);
  if (kind_it == places.by_kind.end()) kind_it = places.by_kind.emplace(std::string(kind), 0).first;
  // per_kind_ is at least 1 here, so a kind just added at 0 passes and a refusal leaves no empty
  // count.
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
  // The address keeps its place until its last entry of any kind goes: a total of 2 drops to 1 and
  // stays, 1 drops to 0 and is erased.
  if (--places.total > 0) return;
  places_.erase(it);
  if (!wanted(address)) --others_in_use_;
}

PlaceBook::PlaceBook(std::vector<Ipv4> wanted, std::size_t other_addresses, std::size_t per_kind,
                     std::size_t claims_per_sender)
    : budget_(std::move(wanted), other_addresses, per_kind),
      per_kind_(per_kind),
      claims_per_sender_(claims_per_sender) {}

bool PlaceBook::own(Id id) const {
  auto it = entries_.find(id);
  return it != entries_.end() && it->second.own;
}

bool PlaceBook::evict_claim_at(const Spot& spot, std::vector<Id>& evicted) {
  auto it = holders_.find(spot);
  if (it == holders_.end()) return false;
  for (Id holder : it->second) {
    if (entries_.at(holder).own) continue;
    // This changes the vector being walked and may erase it, so the function must return without
    // another step of the loop.
    give_back(holder);
    evicted.push_back(holder);
    return true;
  }
  return false;
}

bool PlaceBook::evict_oldest_outside_claim(std::optional<Ipv4> of_sender, std::vector<Id>& evicted) {
  const std::map<std::uint64_t, Id>* claims = &outside_claims_;
  if (of_sender) {
    auto it = outside_by_sender_.find(of_sender);
    if (it == outside_by_sender_.end()) return false;
    claims = &it->second;
  }
  if (claims->empty()) return false;
  // Claim numbers only grow, so the first key is the oldest. The id is copied because give_back
  // erases its map node.
  const Id oldest = claims->begin()->second;
  give_back(oldest);
  evicted.push_back(oldest);
  return true;
}

bool PlaceBook::take(Id id, const IpAddress& address, std::string_view kind, std::optional<Ipv4> sender,
                     std::vector<Id>& evicted) {
  if (entries_.contains(id)) return true;
  const bool own = sender && address.is_v4() && std::get<Ipv4>(address.value) == *sender;
  const bool outside_claim = !own && !budget_.wanted(address);
  // Without this test a limit of 0 would still let a sender's first claim in, as the later check
  // looks only at senders that already hold one.
  if (outside_claim && claims_per_sender_ == 0) return false;
  const Spot spot{address.value, std::string(kind)};
  // Room for the device's own word: a claim at its address gives way, then (for an address
  // outside the ones looked for) the oldest claim about any other address.
  while (!budget_.take(address, kind)) {
    // A claim never pushes others out to gain budget room. For an own entry each further round has
    // evicted one entry, so the loop ends; evicted may hold ids even when the result is false.
    if (!own) return false;
    if (evict_claim_at(spot, evicted)) continue;
    // With room of its kind left, the address was refused a place of the pool.
    auto held = holders_.find(spot);
    const bool kind_full = held != holders_.end() && held->second.size() >= per_kind_;
    // When the kind is full here, its holders are all own entries, and freeing another address
    // would not help.
    if (kind_full || budget_.wanted(address) || !evict_oldest_outside_claim(std::nullopt, evicted)) return false;
  }
  // With a limit of 2, a sender's third claim pushes out its first. The budget place is already
  // taken, so a refused claim displaces nothing. Claims without a sender share one group.
  if (outside_claim) {
    auto mine = outside_by_sender_.find(sender);
    if (mine != outside_by_sender_.end() && mine->second.size() >= claims_per_sender_)
      evict_oldest_outside_claim(sender, evicted);
  }
  Entry entry{address, std::string(kind), sender, own, std::nullopt};
  if (outside_claim) {
    entry.outside_claim = claim_count_++;
    outside_claims_.emplace(*entry.outside_claim, id);
    outside_by_sender_[sender].emplace(*entry.outside_claim, id);
  }
  entries_.emplace(id, std::move(entry));
  holders_[spot].push_back(id);
  return true;
}

void PlaceBook::give_back(Id id) {
  auto it = entries_.find(id);
  if (it == entries_.end()) return;
  auto& entry = it->second;
  budget_.give_back(entry.address, entry.kind);
  const Spot spot{entry.address.value, entry.kind};
  if (auto h = holders_.find(spot); h != holders_.end()) {
    std::erase(h->second, id);
    if (h->second.empty()) holders_.erase(h);
  }
  if (entry.outside_claim) {
    outside_claims_.erase(*entry.outside_claim);
    if (auto s = outside_by_sender_.find(entry.sender); s != outside_by_sender_.end()) {
      s->second.erase(*entry.outside_claim);
      if (s->second.empty()) outside_by_sender_.erase(s);
    }
  }
  // Erased last, because entry refers into this map and is read until here.
  entries_.erase(it);
}

}  // namespace qelvo
