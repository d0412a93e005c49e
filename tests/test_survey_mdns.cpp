// Resolved mDNS services turned into survey hosts.
#include <gtest/gtest.h>

#include "survey/mdns_discovery.hpp"

namespace qelvo {
namespace {

// Feeds hand-built mDNS services to hosts_from_service and MdnsHostFold and compares the survey
// hosts that come out, with no network involved. The table turns one service at a time into hosts:
// its IPv4 addresses give the hosts, its TXT keys and full name give name, model and brand. The
// fold tests add many services and read the outcome with take(), so the order of the add calls is
// part of what they check. Both build their input with service(), which sets no sender; the
// ownership test adds one itself.
IpAddress v4(Ipv4 a) { return IpAddress{a}; }

mdns::ResolvedService service(std::string full_name, mdns::TxtData txt, std::vector<IpAddress> addresses) {
  mdns::ResolvedService s;
  s.full_name = std::move(full_name);
  s.txt = std::move(txt);
  s.addresses = std::move(addresses);
  s.port = 8009;
  return s;
}

// An absent value and an empty one are different expectations: std::nullopt means the host has no
// such text, "" means the key was present but gave nothing usable, as with fn without a value.
struct Expected {
  std::string ip;
  std::optional<std::string> name, model, brand;
};

// The length 41 in the control-character case is 17 bytes of instance part plus 24 of
// "._googlecast._tcp.local."; without it the string would end at the embedded NUL. The "55" stands
// in a literal of its own because "\x7f55" would be read as a single hex escape.
TEST(SurveyMdnsHosts, Table) {
  const IpAddress tv{Ipv4{192, 168, 1, 40}};
  struct Case {
    const char* label;
    mdns::ResolvedService service;
    std::vector<Expected> hosts;
  } cases[] = {
      {"fn and md, no brand key",
       service("Chromecast-abc._googlecast._tcp.local.", {{"fn", "Living Room"}, {"md", "Chromecast"}}, {tv}),
       {{"192.168.1.40", "Living Room", "Chromecast", std::nullopt}}},
      {"no fn: instance part of the full name",
       service("Bravia-1234._androidtvremote2._tcp.local.", {{"md", "BRAVIA 4K"}}, {tv}),
       {{"192.168.1.40", "Bravia-1234", "BRAVIA 4K", std::nullopt}}},
      {"brand from the model",
       service("Bravia-1234._androidtvremote2._tcp.local.", {{"md", "SONY TV"}}, {tv}),
       {{"192.168.1.40", "Bravia-1234", "SONY TV", "Sony"}}},
      {"brand from the name when the model names none",
       service("x._googlecast._tcp.local.", {{"FN", "Hisense Lobby"}, {"MD", "Chromecast"}}, {tv}),
       {{"192.168.1.40", "Hisense Lobby", "Chromecast", "Hisense"}}},
      {"keys without value or with invalid UTF-8 read as empty",
       service("x._googlecast._tcp.local.", {{"fn", std::nullopt}, {"md", std::string("TV \xff")}}, {tv}),
       {{"192.168.1.40", "", "", std::nullopt}}},
      {"controls and reordering marks never reach a name or a model",
       service(std::string("Lobby\x1b]0;x\a\r\n\0\u202E._googlecast._tcp.local.", 41),
               {{"md",
                 "TV\u2066 \x7f"
                 "55\u0085"}},
               {tv}),
       {{"192.168.1.40", "Lobby]0;x", "TV 55", std::nullopt}}},
      {"the same in a TXT name",
       service("x._googlecast._tcp.local.", {{"fn", "\u202ERoom 12\u202C\t"}}, {tv}),
       {{"192.168.1.40", "Room 12", std::nullopt, std::nullopt}}},
      {"a full name without \"._\" is the whole name",
       service("plainname", {}, {tv}),
       {{"192.168.1.40", "plainname", std::nullopt, std::nullopt}}},
      {"two IPv4 and one IPv6 address: two hosts in the browser's order",
       service("Samsung-TV._samsungmsf._tcp.local.", {},
               {v4({10, 0, 0, 7}), IpAddress{Ipv6{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
                v4({10, 0, 0, 3})}),
       {{"10.0.0.7", "Samsung-TV", std::nullopt, "Samsung"}, {"10.0.0.3", "Samsung-TV", std::nullopt, "Samsung"}}},
      {"only IPv6: no host", service("v6._googlecast._tcp.local.", {}, {IpAddress{Ipv6{}}}), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The type passed in is the same for each case, so the check on services shows that it comes
    // from this argument and not from the full name: the Bravia services are named under
    // _androidtvremote2._tcp and still list _googlecast._tcp.
    const auto hosts = hosts_from_service(c.service, "_googlecast._tcp");
    // Must stop the test on a mismatch, because the loop indexes c.hosts by the size of the actual
    // result.
    ASSERT_EQ(hosts.size(), c.hosts.size());
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      EXPECT_EQ(hosts[i].ip, c.hosts[i].ip);
      EXPECT_EQ(hosts[i].services, std::vector<std::string>{"_googlecast._tcp"});
      EXPECT_EQ(hosts[i].name, c.hosts[i].name);
      EXPECT_EQ(hosts[i].model, c.hosts[i].model);
      EXPECT_EQ(hosts[i].brand, c.hosts[i].brand);
      EXPECT_TRUE(hosts[i].ssdp.empty());
      EXPECT_FALSE(hosts[i].adb_state);
      EXPECT_FALSE(hosts[i].android_version);
      EXPECT_FALSE(hosts[i].precheck);
    }
  }
}

TEST(SurveyMdnsHosts, StoredTypesDropTheLocalDomain) {
  for (const auto& t : kMdnsSurveyTypes) {
    EXPECT_EQ(std::string(t.stored) + ".local.", t.browsed);
  }
}

// A flood of resolutions folds into one host per instance and address, the latest TXT winning,
// in the order first seen, and never past the limit.
TEST(SurveyMdnsFold, OneHostPerInstanceAndAddressUpToTheLimit) {
  const IpAddress a{Ipv4{192, 168, 1, 40}}, b{Ipv4{192, 168, 1, 41}};
  // The limit of 4 is one more than the three hosts the rounds produce, which leaves a single
  // place for the Spam services to compete for.
  MdnsHostFold fold({}, 4);
  for (int round = 0; round < 1000; ++round) {
    fold.add(
        service("Lobby._googlecast._tcp.local.", {{"fn", "Lobby"}, {"md", "round " + std::to_string(round)}}, {a, b}),
        "_googlecast._tcp");
    // Same label and address as the service above but another type, so it keeps an entry of its
    // own: two addresses for the cast service plus this one make 3.
    fold.add(service("Lobby._androidtvremote2._tcp.local.", {}, {a}), "_androidtvremote2._tcp");
  }
  EXPECT_EQ(fold.size(), 3u);
  for (int i = 0; i < 100; ++i) {
    fold.add(service("Spam-" + std::to_string(i) + "._googlecast._tcp.local.", {}, {a}), "_googlecast._tcp");
  }
  auto hosts = fold.take();
  ASSERT_EQ(hosts.size(), 4u);
  EXPECT_EQ(hosts[0].ip, "192.168.1.40");
  EXPECT_EQ(hosts[0].model, "round 999");
  EXPECT_EQ(hosts[1].ip, "192.168.1.41");
  EXPECT_EQ(hosts[1].model, "round 999");
  EXPECT_EQ(hosts[2].services, std::vector<std::string>{"_androidtvremote2._tcp"});
  // Spam-0 took the last free place; the 99 after it found the fold full and pushed nothing out.
  EXPECT_EQ(hosts[3].name, "Spam-0");
  EXPECT_EQ(MdnsHostFold().size(), 0u);
  EXPECT_GE(kSurveySourceLimit, 1024u * 4);
}

// Services a guest claims for a TV's address take its places first; the TV's own services
// still take theirs, come first and so name the row. A guest's claims about other addresses
// stop at its share.
TEST(SurveyMdnsFold, TheDevicesOwnServicesComeFirst) {
  const Ipv4 tv{192, 168, 1, 40}, guest{192, 168, 1, 99};
  MdnsHostFold fold({tv});
  auto from = [](mdns::ResolvedService s, Ipv4 sender) {
    s.sender = sender;
    return s;
  };
  for (int i = 0; i < 20; ++i) {
    fold.add(from(service("Spoof-" + std::to_string(i) + "._googlecast._tcp.local.", {}, {IpAddress{tv}}), guest),
             "_googlecast._tcp");
    fold.add(from(service("Far-" + std::to_string(i) + "._googlecast._tcp.local.", {},
                          {IpAddress{Ipv4{10, 1, 0, static_cast<std::uint8_t>(i)}}}),
                  guest),
             "_googlecast._tcp");
  }
  fold.add(from(service("Living Room._googlecast._tcp.local.", {{"fn", "Living Room"}}, {IpAddress{tv}}), tv),
           "_googlecast._tcp");
  auto hosts = fold.take();
  ASSERT_EQ(hosts.size(), 2u + mdns::kClaimsPerSender);
  EXPECT_EQ(hosts[0].ip, "192.168.1.40");
  EXPECT_EQ(hosts[0].name, "Living Room");
  // Spoof-0 and Spoof-1 held the TV's two places until the TV's own service arrived last and
  // displaced Spoof-0.
  EXPECT_EQ(hosts[1].name, "Spoof-1") << "the oldest claim gave way";
}

}  // namespace
}  // namespace qelvo
