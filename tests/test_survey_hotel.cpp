// survey_scan on a hotel's network of its own: a thousand TVs, each announcing
// three mDNS services and answering SSDP, inside the ranges or outside them,
// and with a hostile flood of announcements and replies on the same network.
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "async/runtime.hpp"
#include "commands/app_state.hpp"
#include "support/dispatch.hpp"
#include "support/lan_tv_responder.hpp"
#include "support/mdns_responder.hpp"
#include "support/memory.hpp"
#include "support/netns.hpp"
#include "support/survey_hotel.hpp"
#include "survey/mdns_discovery.hpp"
#include "survey/ranges.hpp"
#include "survey/ssdp.hpp"

namespace qelvo {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Before any test, so the runtime's threads live in the test network too.
[[maybe_unused]] auto* const lan_env = ::testing::AddGlobalTestEnvironment(new test::LanNamespaceEnvironment);

constexpr int kTvs = test::kHotelTvs;
using test::hotel_mdns;
using test::hotel_ssdp;

// Blocks of the far side: the TVs inside the ranges (with 22 spare addresses at
// the end), TVs outside them, and addresses the floods send from or name.
constexpr Ipv4 kInside{10, 77, 4, 1};
constexpr Ipv4 kOutside{10, 77, 8, 1};
const char* const kInsideRange = "10.77.4.0/22";
const char* const kSpareInside = "10.77.7.233";    // 22 addresses up to 10.77.7.254
const char* const kSpoofedSenders = "10.77.16.0";  // 4096 addresses
const char* const kNamedByFlood = "10.77.32.0";    // 8192 addresses

std::string tv_ip(Ipv4 first, int n) {
  const std::uint32_t v = ipv4_number(first) + static_cast<std::uint32_t>(n - 1);
  return fmt::format("{}.{}.{}.{}", v >> 24, (v >> 16) & 255, (v >> 8) & 255, v & 255);
}

// The row of TV n: the name and model from mDNS, the brand from its SSDP reply,
// the status from its wireless-debugging service (adb's port is closed).
std::string tv_row(Ipv4 first, int n) {
  return fmt::format(R"({{"ip":"{}","name":"Room {}","brand":"{}","model":"Chromecast","os":"android",)"
                     R"("status":"needs_pairing_code"}})",
                     tv_ip(first, n), n, test::kHotelBrands[(n - 1) % 4]);
}

// Cast receivers with ever new names, each round on the next of 8192 addresses outside the ranges.
Json new_cast_receivers(double round_pause) {
  return {{"flood",
           {{"type", "_googlecast._tcp.local."},
            {"instances", 200},
            {"address_block", {{"first", kNamedByFlood}, {"count", 8192}}},
            {"fresh_names", true},
            {"round_pause", round_pause}}}};
}

// 20 s of replies to every search, from `from` and 4096 spoofed senders in turn, each with a new
// USN and every hint padded with 600 bytes of 0xFF.
Json spoofed_replies(Json from, int per_second) {
  return {{"from", std::move(from)},
          {"from_block", {{"first", kSpoofedSenders}, {"count", 4096}}},
          {"junk", 600},
          {"seconds", 20},
          {"per_second", per_second}};
}

class SurveyHotel : public ::testing::Test {
 protected:
  void SetUp() override {
    lan_ = test::lan_namespace();
    if (lan_ == nullptr) GTEST_SKIP() << test::lan_namespace_skip_reason();
    for (const char* block : {kInsideRange, "10.77.8.0/22", "10.77.16.0/20"})
      ASSERT_TRUE(lan_->add_far_block(block)) << block;
    ASSERT_TRUE(lan_->route_multicast());
  }

  std::unique_ptr<test::MdnsLab::Responder> mdns(const Json& config) {
    auto r = std::make_unique<test::MdnsLab::Responder>(lan_->far_name(), test::LanNamespace::address(2), config);
    EXPECT_TRUE(r->ok()) << config.dump().substr(0, 200);
    return r;
  }
  std::unique_ptr<test::LanTvResponder> lan(const Json& config) {
    auto r = std::make_unique<test::LanTvResponder>(config, lan_->far_name());
    EXPECT_TRUE(r->ok()) << config.dump().substr(0, 200);
    return r;
  }

  static Json survey(std::vector<std::string> ranges) {
    AppState no_adb;
    auto reply = test::call(no_adb, "survey_scan", {{"ranges", ranges}});
    EXPECT_TRUE(reply.ok) << reply.error;
    return reply.value;
  }

  // Every TV's row is there and exactly right; rows of other addresses are not looked at.
  static void expect_every_tv(const Json& rows, Ipv4 first) {
    std::map<std::string, std::string> by_ip;
    for (const auto& row : rows) by_ip[row["ip"].get<std::string>()] = to_json_text(row);
    int wrong = 0;
    std::string examples;
    for (int n = 1; n <= kTvs; ++n) {
      auto it = by_ip.find(tv_ip(first, n));
      const std::string got = it == by_ip.end() ? "(no row)" : it->second;
      if (got == tv_row(first, n)) continue;
      if (++wrong <= 3) examples += "\n  TV " + std::to_string(n) + ": " + got;
    }
    EXPECT_EQ(wrong, 0) << "of " << kTvs << " TVs, for example:" << examples;
  }

  test::LanNamespace* lan_ = nullptr;
};

TEST_F(SurveyHotel, EveryTvInsideTheRanges) {
  auto tvs = mdns(hotel_mdns(kInside));
  auto replies = lan({{"ssdp", hotel_ssdp(kInside)}});
  const Json rows = survey({kInsideRange});
  EXPECT_EQ(rows.size(), static_cast<std::size_t>(kTvs));
  expect_every_tv(rows, kInside);
}

TEST_F(SurveyHotel, EveryTvAnsweringFromOutsideTheRanges) {
  auto tvs = mdns(hotel_mdns(kOutside));
  auto replies = lan({{"ssdp", hotel_ssdp(kOutside)}});
  const Json rows = survey({"10.77.0.5"});
  EXPECT_EQ(rows.size(), static_cast<std::size_t>(kTvs));
  expect_every_tv(rows, kOutside);
}

// The same hotel while the network is hostile: ever new cast receivers on thousands of
// addresses outside the ranges, remotes that say goodbye as soon as they appear on the spare
// addresses inside them, a crowd of services whose TXT changes all the time, and SSDP replies
// from thousands of spoofed senders (and the spare addresses) with ever new hints full of
// invalid UTF-8, all of them before the TVs answer. Every TV's row stays right, and what the
// survey holds stays within its bounds.
TEST_F(SurveyHotel, EveryTvRowStaysRightUnderAFlood) {
  if (const char* why = test::memory_budget_skip_reason()) GTEST_SKIP() << why;
  Json spare = Json::array();
  for (int i = 0; i < 22; ++i) spare.push_back(fmt::format("10.77.7.{}", 233 + i));
  Json crowd = Json::array();
  for (int i = 0; i < 16; ++i) crowd.push_back(fmt::format("10.77.9.{}", 100 + i));
  auto new_names = mdns(new_cast_receivers(0.1));
  auto goodbyes = mdns({{"flood",
                         {{"type", "_androidtvremote2._tcp.local."},
                          {"instances", 100},
                          {"address_block", {{"first", kSpareInside}, {"count", 22}}},
                          {"fresh_names", true},
                          {"goodbye", true},
                          {"round_pause", 0.1}}}});
  auto changing = mdns(
      {{"flood",
        {{"type", "_adb-tls-connect._tcp.local."}, {"instances", 128}, {"addresses", crowd}, {"round_pause", 0.1}}}});
  auto tvs = mdns(hotel_mdns(kInside));
  auto replies = lan({{"ssdp", hotel_ssdp(kInside)}, {"ssdp_flood", spoofed_replies(spare, 2000)}});
  std::this_thread::sleep_for(500ms);  // the floods are under way before the survey starts

  test::reset_peak_resident();
  const auto before = test::resident_bytes();
  const Json rows = survey({kInsideRange});
  const auto growth = test::peak_growth_since(before);
  expect_every_tv(rows, kInside);
  EXPECT_GT(rows.size(), static_cast<std::size_t>(kTvs)) << "the flood did not arrive";
  // The TVs, the 22 spare addresses, at most 4096 other addresses for mDNS and as many for SSDP.
  EXPECT_LE(rows.size(), static_cast<std::size_t>(kTvs + 22 + 2 * kSurveySourceLimit));
  EXPECT_LT(growth, 64ull << 20) << "resident memory grew by " << growth;
}

// Each discovery ends with its window however long a flood goes on: 20 s of SSDP replies,
// and the mDNS flood of ever new names.
TEST_F(SurveyHotel, FloodsNeverStretchTheWindow) {
  auto new_names = mdns(new_cast_receivers(0.02));
  const Json no_tvs = {{"group_interface", "10.77.0.2"}, {"replies", Json::array()}};
  auto replies = lan({{"ssdp", no_tvs}, {"ssdp_flood", spoofed_replies(Json::array(), 1000000)}});  // flat out
  const auto window = 2s;

  // On a thread of its own a waiting datagram always completes before the timer: the window
  // must hold however the receives are scheduled.
  asio::io_context one_thread;
  auto start = Clock::now();
  auto searching = asio::co_spawn(one_thread, search_ssdp(window), asio::use_future);
  one_thread.run();
  const auto found = searching.get();
  auto took = Clock::now() - start;
  EXPECT_GT(found.size(), 100u) << "the SSDP flood did not arrive";
  EXPECT_LT(took, window + 500ms) << "the SSDP search took "
                                  << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";

  start = Clock::now();
  const auto hosts = browse_mdns(window);
  took = Clock::now() - start;
  // One sender's claims about addresses other than its own stop at its share.
  EXPECT_EQ(hosts.size(), mdns::kClaimsPerSender) << "the mDNS flood did not arrive, or took more than its share";
  EXPECT_LT(took, window + 500ms) << "the mDNS browse took "
                                  << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
}

}  // namespace
}  // namespace qelvo
