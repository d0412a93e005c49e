// device_find_connect_port against real responders on a network of its own.
//
// The whole test process works inside the test network (the runtime's threads
// are started there), so no query ever leaves this machine.
#include <gtest/gtest.h>

#include "commands/device_connection.hpp"
#include "support/dispatch.hpp"
#include "support/mdns_responder.hpp"

namespace qelvo {
namespace {

using namespace std::chrono_literals;
using test::MdnsLab;

// Built on first use, before anything starts the runtime, and kept for the process.
MdnsLab& lab() {
  static MdnsLab l;
  return l;
}

class FindConnectPort : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!lab().ok()) GTEST_SKIP() << "mDNS network tests skipped: " << lab().error();
    set_connect_port_phases({1500ms, 1500ms});
  }
  void TearDown() override { set_connect_port_phases({}); }

  static Reply find(const Json& args) {
    AppState no_adb;  // the search needs no adb
    return test::call(no_adb, "device_find_connect_port", args);
  }
};

Json service(const std::string& name, int port, std::vector<std::string> addresses) {
  return Json{{"type", "_adb-tls-connect._tcp.local."},           {"name", name},           {"port", port},
              {"host", "tv-" + std::to_string(port) + ".local."}, {"addresses", addresses}, {"txt", Json::object()}};
}

TEST_F(FindConnectPort, ByGuidIgnoringCaseOrByAddress) {
  MdnsLab::Responder responder(lab(), Json::array({service("adb-R58M12ABC-Xyz1Q9", 37145, {"10.77.0.2"})}));
  ASSERT_TRUE(responder.ok());
  // A bad guid is dropped: the address alone finds the TV.
  auto r = find({{"ip", "10.77.0.2"}, {"guid", "adb 1"}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, 37145);

  r = find({{"ip", "10.9.9.9"}, {"guid", "adb-r58m12abc-XYZ1q9"}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, 37145);
}

TEST_F(FindConnectPort, NothingMatchingAnswersNull) {
  MdnsLab::Responder responder(
      lab(), Json::array({service("adb-ZERO", 0, {"10.77.0.2"}), service("adb-OTHER", 40001, {"10.77.0.3"})}));
  ASSERT_TRUE(responder.ok());
  auto r = find({{"ip", "10.77.0.2"}, {"guid", "adb-NOPE"}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.value.is_null());
}

// 256 services on 16 addresses resolving again every round: the search still finds the real TV
// among them, and a search for an address nobody announces ends at its deadline.
TEST_F(FindConnectPort, FloodEndsWithinTheDeadline) {
  Json addresses = Json::array();
  for (int i = 0; i < 16; ++i) addresses.push_back("10.77.0." + std::to_string(100 + i));
  MdnsLab::Responder flood(
      lab(),
      {{"flood",
        {{"type", "_adb-tls-connect._tcp.local."}, {"instances", 256}, {"port", 40000}, {"addresses", addresses}}},
       {"services", Json::array({service("adb-REAL-tv", 41234, {"10.77.0.2"})})}});
  ASSERT_TRUE(flood.ok());
  auto r = find({{"ip", "10.9.9.9"}, {"guid", "adb-REAL-tv"}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, 41234);

  const auto start = std::chrono::steady_clock::now();
  r = find({{"ip", "10.77.0.99"}});
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.value.is_null());
  EXPECT_GE(took, 3000ms);
  EXPECT_LT(took, 3000ms + 5s) << "the search ran past its deadline under the flood";
}

// Ever new made-up services on a hundred addresses, and more that say goodbye as soon as they
// appear, all of them before the TV shows up a second later: the search keeps only what could
// be the TV, and finds it by guid and by address.
TEST_F(FindConnectPort, MadeUpServicesBeforeTheTvNeverHideIt) {
  const Json block = {{"first", "10.77.0.100"}, {"count", 100}};
  MdnsLab::Responder names(lab(), {{"flood",
                                    {{"type", "_adb-tls-connect._tcp.local."},
                                     {"instances", 300},
                                     {"port", 40000},
                                     {"address_block", block},
                                     {"fresh_names", true},
                                     {"round_pause", 0.05}}}});
  MdnsLab::Responder goodbyes(lab(), {{"flood",
                                       {{"type", "_adb-tls-connect._tcp.local."},
                                        {"instances", 100},
                                        {"port", 40001},
                                        {"address_block", block},
                                        {"fresh_names", true},
                                        {"goodbye", true},
                                        {"round_pause", 0.05}}},
                                      {"services", Json::array({service("adb-REAL-tv", 41234, {"10.77.0.2"})})},
                                      {"services_after", 1.0}});
  ASSERT_TRUE(names.ok());
  ASSERT_TRUE(goodbyes.ok());
  auto r = find({{"ip", "10.9.9.9"}, {"guid", "adb-REAL-tv"}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, 41234);
  r = find({{"ip", "10.77.0.2"}});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.value, 41234);
}

}  // namespace
}  // namespace qelvo
