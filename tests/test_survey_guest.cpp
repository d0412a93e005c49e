// survey_scan on a hotel network shared with a guest device that floods mDNS from its own
// address, while three TVs answer from theirs: one with every record at once, one that answers
// its PTR, its SRV and TXT and its address apart and only when asked, and one outside the
// ranges. Whatever the guest announces, each TV's row is right under its own name, the guest
// adds only a few rows, the survey asks the network only so often, and memory stays bounded.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "commands/app_state.hpp"
#include "support/dispatch.hpp"
#include "support/mdns_responder.hpp"
#include "support/memory.hpp"
#include "support/netns.hpp"
#include "survey/ssdp.hpp"

namespace qelvo {
namespace {

using namespace std::chrono_literals;

// Before any test, so the runtime's threads live in the test network too.
[[maybe_unused]] auto* const lan_env = ::testing::AddGlobalTestEnvironment(new test::LanNamespaceEnvironment);

const char* const kRange = "10.77.4.0/24";
constexpr std::uint8_t kGuest = 99;  // 10.77.0.99

struct Tv {
  const char* ip;
  const char* name;
  const char* model;
  const char* brand;  // null: none
};
const Tv kFullTv{"10.77.4.50", "Living Room TV", "Chromecast", nullptr};
const Tv kApartTv{"10.77.4.60", "Bedroom TV", "SONY TV", "Sony"};
const Tv kOutsideTv{"10.30.0.50", "Lobby TV", "Chromecast HD", nullptr};
const char* const kFullHost = "living-room.local.";
const char* const kOutsideHost = "lobby.local.";

Json cast_service(const Tv& tv) {
  return {{"type", "_googlecast._tcp.local."},
          {"name", tv.name},
          {"port", 8009},
          {"txt", {{"fn", tv.name}, {"md", tv.model}}}};
}

// A TV that announces itself every second and answers a query with everything at once.
Json whole_tv(const Tv& tv, const char* host) {
  return {{"hotel",
           {{"first", tv.ip},
            {"count", 1},
            {"host", host},
            {"services", Json::array({cast_service(tv)})},
            {"delay", 0.1}}}};
}

Json apart_tv(const Tv& tv) {
  return {{"apart", {{"address", tv.ip}, {"host", "tv-apart.local."}, {"services", Json::array({cast_service(tv)})}}}};
}

// The guest's flood: ever new cast receivers, a round every 50 ms.
Json guest_flood(Json extra) {
  Json flood = {{"type", "_googlecast._tcp.local."}, {"instances", 200}, {"fresh_names", true}, {"round_pause", 0.05}};
  flood.update(extra);
  return {{"flood", std::move(flood)}};
}

const Json kOntoTheTvs = {{"addresses", {kFullTv.ip, kApartTv.ip, kOutsideTv.ip}}};

// UDP datagrams this side has sent so far (the system's own count, for this network).
std::uint64_t udp_datagrams_sent() {
  std::ifstream snmp("/proc/net/snmp");
  std::string line, names;
  while (std::getline(snmp, line)) {
    if (line.rfind("Udp: ", 0) != 0) continue;
    if (names.empty()) {
      names = line;
      continue;
    }
    std::istringstream n(names), v(line);
    std::string name, value;
    while (n >> name && v >> value) {
      if (name == "OutDatagrams") return std::stoull(value);
    }
  }
  return 0;
}

class SurveyGuest : public ::testing::Test {
 protected:
  void SetUp() override {
    lan_ = test::lan_namespace();
    if (lan_ == nullptr) GTEST_SKIP() << test::lan_namespace_skip_reason();
    for (const char* block : {kRange, "10.30.0.0/24"}) ASSERT_TRUE(lan_->add_far_block(block)) << block;
    ASSERT_TRUE(lan_->add_far_address(kGuest));
    ASSERT_TRUE(lan_->route_multicast());
  }

  std::unique_ptr<test::MdnsLab::Responder> responder(std::uint8_t from, const Json& config) {
    auto r = std::make_unique<test::MdnsLab::Responder>(lan_->far_name(), test::LanNamespace::address(from), config);
    EXPECT_TRUE(r->ok()) << config.dump().substr(0, 200);
    return r;
  }

  test::LanNamespace* lan_ = nullptr;
};

TEST_F(SurveyGuest, EveryTvIsSeenUnderItsOwnNameWhateverTheGuestAnnounces) {
  // Memory is only measured where resident size means something; the rest holds everywhere.
  const bool measure_memory = test::memory_budget_skip_reason() == nullptr;
  Json goodbyes = Json::array();
  for (const auto& [tv, host] : {std::pair{&kFullTv, kFullHost}, std::pair{&kOutsideTv, kOutsideHost}}) {
    Json service = cast_service(*tv);
    service["host"] = host;
    service["addresses"] = {tv->ip};
    goodbyes.push_back(std::move(service));
  }
  Json said_goodbye = kOntoTheTvs;
  said_goodbye["goodbye_for"] = goodbyes;
  const struct {
    const char* label;
    Json flood;
  } cases[] = {
      {"services spoofed onto the TVs' addresses", guest_flood(kOntoTheTvs)},
      {"services on 8,192 addresses outside the ranges",
       guest_flood({{"address_block", {{"first", "10.77.32.0"}, {"count", 8192}}}})},
      {"names that never resolve", guest_flood({{"addresses", Json::array()}, {"resolve", false}})},
      {"goodbyes for the TVs' services, then the spoofed ones", guest_flood(said_goodbye)},
  };
  auto full = responder(2, whole_tv(kFullTv, kFullHost));
  auto apart = responder(2, apart_tv(kApartTv));
  auto outside = responder(2, whole_tv(kOutsideTv, kOutsideHost));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto guest = responder(kGuest, c.flood);
    std::this_thread::sleep_for(1500ms);  // the guest was on the network before the survey

    test::reset_peak_resident();
    const auto resident = test::resident_bytes();
    const auto sent = udp_datagrams_sent();
    AppState no_adb;
    auto reply = test::call(no_adb, "survey_scan", {{"ranges", {kRange}}});
    const auto queries = udp_datagrams_sent() - sent - kSsdpSearchTargets.size();
    const auto growth = test::peak_growth_since(resident);
    guest.reset();
    ASSERT_TRUE(reply.ok) << reply.error;

    std::map<std::string, Json> rows;
    for (const auto& row : reply.value) rows[row["ip"].get<std::string>()] = row;
    for (const Tv* tv : {&kFullTv, &kApartTv, &kOutsideTv}) {
      auto it = rows.find(tv->ip);
      ASSERT_NE(it, rows.end()) << "no row for " << tv->name;
      const Json& row = it->second;
      EXPECT_EQ(row.value("name", Json()), std::string(tv->name)) << row.dump();
      EXPECT_EQ(row.value("model", Json()), std::string(tv->model)) << row.dump();
      EXPECT_EQ(row.value("brand", Json()), tv->brand ? Json(tv->brand) : Json()) << row.dump();
      rows.erase(it);
    }
    EXPECT_LE(rows.size(), 64u) << "rows the guest made up";
    EXPECT_LE(queries, 100u) << "mDNS queries sent in the window";
    if (measure_memory) {
      EXPECT_LT(growth, 32ull << 20) << "resident memory grew by " << growth;
    }
  }
}

}  // namespace
}  // namespace qelvo
