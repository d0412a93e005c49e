#include "survey/mdns_discovery.hpp"

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "survey/brand.hpp"
#include "util/text.hpp"

namespace qelvo {

namespace {

std::optional<std::string> txt_text(const mdns::ResolvedService& service, std::string_view key) {
  auto value = service.txt_value(key);
  if (!value) return value;
  if (!is_valid_utf8(*value)) return std::string();
  return sanitize_display_text(*value, kMaxAnnouncedTextBytes);
}

std::string instance_name(const std::string& full_name) {
  auto cut = full_name.find("._");
  return cut == std::string::npos ? full_name : full_name.substr(0, cut);
}

constexpr std::chrono::milliseconds kPassPause{50};

}  // namespace

std::vector<SurveyHost> hosts_from_service(const mdns::ResolvedService& service, std::string_view stored_type) {
  const auto model = txt_text(service, "md");
  auto name = txt_text(service, "fn");
  if (!name) name = sanitize_display_text(instance_name(service.full_name), kMaxAnnouncedTextBytes);
  std::optional<std::string> brand;
  if (model) brand = brand_from_text(*model);
  if (!brand) brand = brand_from_text(*name);

  std::vector<SurveyHost> hosts;
  for (const auto& address : service.addresses) {
    if (!address.is_v4()) continue;
    SurveyHost host(ipv4_text(std::get<Ipv4>(address.value)));
    host.add_service(std::string(stored_type));
    host.name = name;
    host.model = model;
    host.brand = brand;
    hosts.push_back(std::move(host));
  }
  return hosts;
}

void MdnsHostFold::add(const mdns::ResolvedService& service, std::string_view stored_type) {
  for (auto& host : hosts_from_service(service, stored_type)) {
    auto key = std::make_tuple(std::string(stored_type), service.full_name, host.ip);
    if (auto it = index_.find(key); it != index_.end()) {
      auto& known = hosts_.at(it->second).host;
      known.name = std::move(host.name);
      known.model = std::move(host.model);
      known.brand = std::move(host.brand);
      continue;
    }
    const auto id = next_id_++;
    std::vector<PlaceBook::Id> gave_way;
    const bool placed = budget_.take(id, IpAddress{*parse_ipv4(host.ip)}, stored_type, service.sender, gave_way);
    for (auto gone : gave_way) {
      if (auto it = hosts_.find(gone); it != hosts_.end()) {
        index_.erase(it->second.key);
        hosts_.erase(it);
      }
    }
    if (!placed) continue;
    index_.emplace(key, id);
    hosts_.emplace(id, Held{std::move(host), std::move(key)});
  }
}

std::vector<SurveyHost> MdnsHostFold::take() {
  std::vector<SurveyHost> out;
  out.reserve(hosts_.size());
  for (bool own : {true, false}) {
    for (auto& [id, held] : hosts_) {
      if (budget_.own(id) == own) out.push_back(std::move(held.host));
    }
  }
  hosts_.clear();
  index_.clear();
  return out;
}

std::vector<SurveyHost> browse_mdns(std::chrono::milliseconds window, std::vector<Ipv4> targets) {
  MdnsHostFold hosts(targets, kSurveySourceLimit);
  auto browser = mdns::Browser::create(mdns::Intake{std::move(targets), {}, kSurveySourceLimit});
  if (!browser) return {};

  struct Browse {
    std::string_view stored;
    std::shared_ptr<mdns::EventStream> events;
  };
  std::vector<Browse> browses;
  for (const auto& type : kMdnsSurveyTypes) {
    if (auto events = (*browser)->browse(type.browsed)) browses.push_back({type.stored, std::move(*events)});
  }

  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + window;
  while (Clock::now() < deadline) {
    for (auto& browse : browses) {
      mdns::ServiceEvent event;
      while (Clock::now() < deadline && browse.events->try_next(event)) {
        if (event.kind != mdns::ServiceEvent::Kind::ServiceResolved) continue;
        hosts.add(event.service, browse.stored);
      }
    }
    std::this_thread::sleep_for(kPassPause);
  }
  (*browser)->shutdown();
  return hosts.take();
}

}  // namespace qelvo
