// The mDNS browser against a real responder on a network of its own.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "net/address_budget.hpp"
#include "net/mdns/mdns.hpp"
#include "support/mdns_responder.hpp"

namespace qelvo {
namespace {

using namespace std::chrono_literals;
using test::MdnsLab;

const Json tv_services = Json::parse(R"([
  {"type": "_adb-tls-connect._tcp.local.", "name": "adb-R58M12ABC-Xyz1Q9", "port": 37145,
   "host": "tv-one.local.", "addresses": ["10.77.0.2"], "txt": {"v": "1"}},
  {"type": "_googlecast._tcp.local.", "name": "Lobby-TV", "port": 8009,
   "host": "tv-one.local.", "addresses": ["10.77.0.2"], "txt": {"FN": "Lobby", "md": "SONY TV"}}
])");

class MdnsBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    lab_ = std::make_unique<MdnsLab>();
    if (!lab_->ok()) GTEST_SKIP() << "mDNS network tests skipped: " << lab_->error();
    responder_ = std::make_unique<MdnsLab::Responder>(*lab_, tv_services);
    ASSERT_TRUE(responder_->ok()) << "the responder did not start";
  }
  void TearDown() override {
    responder_.reset();
    lab_.reset();
  }

  // The first resolved service of `type` within `limit`.
  static std::optional<mdns::ResolvedService> first_resolved(mdns::Browser& browser, std::string_view type,
                                                             std::chrono::milliseconds limit) {
    auto stream = browser.browse(type);
    if (!stream) return std::nullopt;
    auto deadline = std::chrono::steady_clock::now() + limit;
    mdns::ServiceEvent e;
    while (std::chrono::steady_clock::now() < deadline) {
      auto w = (*stream)->next(100ms, e);
      if (w == mdns::EventStream::Wait::Closed) return std::nullopt;
      if (w == mdns::EventStream::Wait::Event && e.kind == mdns::ServiceEvent::Kind::ServiceResolved) return e.service;
    }
    return std::nullopt;
  }

  std::unique_ptr<MdnsLab> lab_;
  std::unique_ptr<MdnsLab::Responder> responder_;
};

TEST_F(MdnsBrowser, ResolvesServicesWithPortTxtAndAddress) {
  auto browser = mdns::Browser::create();
  ASSERT_TRUE(browser) << browser.error();
  auto adb = first_resolved(**browser, "_adb-tls-connect._tcp.local.", 10s);
  ASSERT_TRUE(adb);
  EXPECT_EQ(adb->full_name, "adb-R58M12ABC-Xyz1Q9._adb-tls-connect._tcp.local.");
  EXPECT_EQ(adb->service_type, "_adb-tls-connect._tcp.local.");
  EXPECT_EQ(adb->port, 37145);
  EXPECT_EQ(adb->txt_value("v"), "1");
  ASSERT_EQ(adb->addresses.size(), 1u);
  EXPECT_EQ(std::get<Ipv4>(adb->addresses[0].value), MdnsLab::responder_address);

  auto cast = first_resolved(**browser, "_googlecast._tcp.local.", 10s);
  ASSERT_TRUE(cast);
  EXPECT_EQ(cast->port, 8009);
  EXPECT_EQ(cast->txt_value("fn"), "Lobby");  // keys match whatever their case
  EXPECT_EQ(cast->txt_value("MD"), "SONY TV");
  EXPECT_EQ(cast->txt_value("id"), std::nullopt);
}

TEST_F(MdnsBrowser, RestrictedToOneInterface) {
  {
    auto browser = mdns::Browser::create();
    ASSERT_TRUE(browser);
    EXPECT_TRUE((*browser)->disable_all_interfaces());
    EXPECT_TRUE((*browser)->enable_interface(MdnsLab::local_address));
    EXPECT_TRUE(first_resolved(**browser, "_adb-tls-connect._tcp.local.", 10s));
  }
  {
    // The other interface leads nowhere: nothing is asked or heard on eth0.
    auto browser = mdns::Browser::create();
    ASSERT_TRUE(browser);
    (*browser)->disable_all_interfaces();
    (*browser)->enable_interface(MdnsLab::quiet_address);
    EXPECT_FALSE(first_resolved(**browser, "_adb-tls-connect._tcp.local.", 2500ms));
  }
}

TEST_F(MdnsBrowser, ShutdownClosesStreams) {
  auto browser = mdns::Browser::create();
  ASSERT_TRUE(browser);
  auto stream = (*browser)->browse("_adb-tls-connect._tcp.local.");
  ASSERT_TRUE(stream);
  (*browser)->shutdown();
  mdns::ServiceEvent e;
  auto w = (*stream)->next(5s, e);
  while (w == mdns::EventStream::Wait::Event) w = (*stream)->next(5s, e);
  EXPECT_EQ(w, mdns::EventStream::Wait::Closed);
  EXPECT_FALSE((*browser)->browse("_googlecast._tcp.local."));
}

// Targets always have room; other addresses share a bounded pool, first come, and give their
// place back with their last entry; every kind has a few places per address.
TEST(AddressBudget, TargetsAlwaysHaveRoom) {
  const IpAddress target{Ipv4{10, 0, 0, 5}}, a{Ipv4{10, 0, 9, 1}}, b{Ipv4{10, 0, 9, 2}}, c{Ipv4{10, 0, 9, 3}};
  const IpAddress v6{Ipv6{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
  AddressBudget budget({Ipv4{10, 0, 0, 7}, Ipv4{10, 0, 0, 5}}, 2, 2);
  EXPECT_TRUE(budget.wanted(target));
  EXPECT_FALSE(budget.wanted(a));
  EXPECT_FALSE(budget.wanted(v6));
  EXPECT_TRUE(budget.take(a, "cast"));
  EXPECT_TRUE(budget.take(v6, "cast"));
  EXPECT_FALSE(budget.take(b, "cast")) << "the pool of other addresses is full";
  EXPECT_TRUE(budget.take(a, "cast"));
  EXPECT_FALSE(budget.take(a, "cast")) << "two of a kind per address";
  EXPECT_TRUE(budget.take(a, "remote"));
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(budget.take(target, "cast"));
    EXPECT_TRUE(budget.take(target, "remote"));
  }
  EXPECT_FALSE(budget.take(target, "cast"));
  EXPECT_TRUE(budget.take(IpAddress{Ipv4{10, 0, 0, 7}}, "cast"));
  // The last entry of v6 goes: its place is free for another address.
  budget.give_back(v6, "cast");
  budget.give_back(v6, "cast");  // more than was taken changes nothing
  EXPECT_TRUE(budget.take(b, "cast"));
  EXPECT_FALSE(budget.take(c, "cast"));
  budget.give_back(a, "cast");
  EXPECT_TRUE(budget.take(a, "cast"));
  EXPECT_FALSE(AddressBudget({}, 4, 0).take(a, "cast"));
}

// A device's own word comes first at its address and in the pool of other addresses; a claim
// never pushes anything out, and one sender's claims about other addresses stop at its share,
// its own oldest giving way.
TEST(PlaceBook, OwnWordComesFirstAndClaimsStayWithinTheirShare) {
  const Ipv4 target{10, 0, 0, 5}, tv{10, 0, 9, 1}, guest{10, 0, 9, 99}, device{10, 0, 9, 50};
  const IpAddress at_target{target};
  PlaceBook book({target}, 3, 2, 2);
  std::vector<PlaceBook::Id> gave_way;
  using Ids = std::vector<PlaceBook::Id>;
  struct Step {
    const char* label;
    PlaceBook::Id id;
    IpAddress address;
    std::optional<Ipv4> sender;
    bool placed;
    Ids gave_way;
  };
  const Step steps[] = {
      {"a claim at a target", 1, at_target, guest, true, {}},
      {"a second claim there", 2, at_target, guest, true, {}},
      {"the target is full for claims", 3, at_target, guest, false, {}},
      {"the target's own service: a claim gives way", 4, at_target, target, true, {1}},
      {"and its second one", 5, at_target, target, true, {2}},
      {"own services never give way to each other", 6, at_target, target, false, {}},
      {"the guest claims another address", 10, IpAddress{Ipv4{10, 0, 9, 201}}, guest, true, {}},
      {"and a second", 11, IpAddress{Ipv4{10, 0, 9, 202}}, guest, true, {}},
      {"its third pushes out its own oldest", 12, IpAddress{Ipv4{10, 0, 9, 203}}, guest, true, {10}},
      {"a TV outside takes the last other place", 13, IpAddress{tv}, tv, true, {}},
      {"an unknown sender's claim finds the pool full", 14, IpAddress{Ipv4{10, 0, 9, 204}}, std::nullopt, false, {}},
      {"another device's own service: the oldest claim gives way", 15, IpAddress{device}, device, true, {11}},
      {"a claim beside the TV's own service", 16, IpAddress{tv}, guest, true, {}},
      {"a claim never pushes out the device's own word", 17, IpAddress{tv}, guest, false, {}},
      {"the TV's second own service: the claim beside it gives way", 19, IpAddress{tv}, tv, true, {16}},
      {"a third finds its kind full and pushes out nothing elsewhere", 20, IpAddress{tv}, tv, false, {}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.label);
    gave_way.clear();
    EXPECT_EQ(book.take(step.id, step.address, "cast", step.sender, gave_way), step.placed);
    EXPECT_EQ(gave_way, step.gave_way);
    EXPECT_EQ(book.holds(step.id), step.placed);
    for (auto id : step.gave_way) EXPECT_FALSE(book.holds(id));
  }
  EXPECT_TRUE(book.own(4));
  EXPECT_FALSE(book.own(12));
  book.give_back(13);
  EXPECT_FALSE(book.holds(13));
  gave_way.clear();
  EXPECT_TRUE(book.take(18, IpAddress{tv}, "cast", tv, gave_way)) << "a place was given back at the TV's address";
  EXPECT_TRUE(gave_way.empty());
}

mdns::ServiceEvent resolved(std::string name, std::uint16_t port) {
  mdns::ServiceEvent e{mdns::ServiceEvent::Kind::ServiceResolved, name, {}};
  e.service.full_name = std::move(name);
  e.service.port = port;
  return e;
}

// A stream holds one resolved event per service, the latest; a removal takes a waiting one out;
// other events stop at their own bound.
TEST(MdnsEventStream, KeepsTheLatestNewsPerService) {
  mdns::EventStream stream;
  for (std::uint16_t round = 1; round <= 5000; ++round) {
    stream.push(resolved("a._googlecast._tcp.local.", round));
    stream.push(resolved("b._googlecast._tcp.local.", round));
  }
  stream.push(resolved("gone._googlecast._tcp.local.", 1));
  stream.push({mdns::ServiceEvent::Kind::ServiceRemoved, "gone._googlecast._tcp.local.", {}});
  for (int i = 0; i < 3000; ++i)
    stream.push({mdns::ServiceEvent::Kind::ServiceFound, fmt::format("f{}._googlecast._tcp.local.", i), {}});
  stream.push(resolved("c._googlecast._tcp.local.", 7));

  std::vector<std::pair<std::string, std::uint16_t>> got;
  std::size_t notices = 0;
  mdns::ServiceEvent e;
  while (stream.try_next(e)) {
    if (e.kind == mdns::ServiceEvent::Kind::ServiceResolved)
      got.emplace_back(e.full_name, e.service.port);
    else
      ++notices;
  }
  using Got = std::vector<std::pair<std::string, std::uint16_t>>;
  EXPECT_EQ(got, (Got{{"a._googlecast._tcp.local.", 5000},
                      {"b._googlecast._tcp.local.", 5000},
                      {"c._googlecast._tcp.local.", 7}}));
  EXPECT_EQ(notices, mdns::EventStream::kMaxQueuedNotices);
  // Once taken, the next news of a service is queued again.
  stream.push(resolved("a._googlecast._tcp.local.", 1));
  ASSERT_TRUE(stream.try_next(e));
  EXPECT_EQ(e.service.port, 1);
  stream.close();
  EXPECT_EQ(stream.next(1s, e), mdns::EventStream::Wait::Closed);
}

// A removal reaches the reader however full the queue is: it takes the place of its service's
// waiting news, or of the oldest waiting "found" notice.
TEST(MdnsEventStream, RemovalsAreNeverDropped) {
  mdns::EventStream stream;
  mdns::ServiceEvent e;
  for (const char* seen : {"shown._googlecast._tcp.local.", "other._googlecast._tcp.local."}) {
    stream.push(resolved(seen, 1));
    ASSERT_TRUE(stream.try_next(e));
  }
  for (int i = 0; i < 2000; ++i)
    stream.push({mdns::ServiceEvent::Kind::ServiceFound, fmt::format("f{}._googlecast._tcp.local.", i), {}});
  stream.push(resolved("shown._googlecast._tcp.local.", 2));
  stream.push({mdns::ServiceEvent::Kind::ServiceRemoved, "shown._googlecast._tcp.local.", {}});
  stream.push({mdns::ServiceEvent::Kind::ServiceRemoved, "other._googlecast._tcp.local.", {}});
  std::vector<std::string> removed;
  std::size_t found = 0;
  while (stream.try_next(e)) {
    EXPECT_NE(e.kind, mdns::ServiceEvent::Kind::ServiceResolved) << "news of a removed service";
    if (e.kind == mdns::ServiceEvent::Kind::ServiceRemoved) removed.push_back(e.full_name);
    if (e.kind == mdns::ServiceEvent::Kind::ServiceFound) ++found;
  }
  EXPECT_EQ(removed, (std::vector<std::string>{"shown._googlecast._tcp.local.", "other._googlecast._tcp.local."}));
  EXPECT_EQ(found, mdns::EventStream::kMaxQueuedNotices - 1);
}

}  // namespace
}  // namespace qelvo
