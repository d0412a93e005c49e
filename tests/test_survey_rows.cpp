// Survey rows: classification, the guessed system, the JSON form, the range
// reader and the merge of hosts.
#include <gtest/gtest.h>

#include <functional>

#include "survey/ranges.hpp"
#include "survey/survey_row.hpp"

namespace qelvo {
namespace {

SurveyHost host(std::function<void(SurveyHost&)> fill = {}) {
  SurveyHost h("192.168.1.20");
  if (fill) fill(h);
  return h;
}

// The parameters are not in the order of PrecheckResult: accounts come first and already_owner
// last, so that most cases can leave out the tail. accounts and extra_users are both plain
// numbers, so swapping them still compiles. An app_version of "" counts as installed, std::nullopt
// as not installed.
PrecheckResult precheck(std::uint32_t accounts, std::optional<std::string> other_owner, std::uint32_t extra_users,
                        std::optional<std::string> app_version = std::nullopt, bool already_owner = false) {
  return PrecheckResult{already_owner, std::move(other_owner), accounts, extra_users, std::move(app_version)};
}

// The cases pin an order of precedence. An app version in the precheck beats an account or a
// foreign owner, and these beat extra users. Without a precheck the adb state decides, and without
// that the services, version, hints and brand. The first case has an account, a foreign owner and
// version 3.1.0 and still comes out as Installed with no note.
TEST(SurveyClassify, StatusNotesAndOs) {
  struct Case {
    const char* what;
    SurveyHost host;
    SurveyStatus status;
    // std::nullopt demands that there is no note. The note is also what separates an account from
    // a foreign owner, since both give HasGoogleAccount.
    std::optional<SurveyNote> note;
    // The precheck does not count towards the system: a host with nothing but a precheck is
    // expected as Other, and the same data with an adb state as Android.
    SurveyOs os;
  } cases[] = {
      {"installed beats an account", host([](auto& h) {
         h.precheck = precheck(1, "x/.A", 0, "3.1.0");
         h.adb_state = DeviceState::Device;
       }),
       SurveyStatus::Installed, std::nullopt, SurveyOs::Android},
      {"installed with an empty version", host([](auto& h) { h.precheck = precheck(0, {}, 0, ""); }),
       SurveyStatus::Installed, std::nullopt, SurveyOs::Other},
      {"account", host([](auto& h) { h.precheck = precheck(2, {}, 3); }), SurveyStatus::HasGoogleAccount,
       SurveyNote::GoogleAccount, SurveyOs::Other},
      {"other owner, extra users not mentioned", host([](auto& h) { h.precheck = precheck(0, "com.x/.Admin", 2); }),
       SurveyStatus::HasGoogleAccount, SurveyNote::OtherDeviceOwner, SurveyOs::Other},
      {"extra users", host([](auto& h) {
         // An extra user leaves the device Ready and only adds a note; in the case above, the
         // foreign owner takes the note instead.
         h.precheck = precheck(0, {}, 1);
         h.adb_state = DeviceState::Device;
       }),
       SurveyStatus::Ready, SurveyNote::ExtraUsers, SurveyOs::Android},
      {"clean precheck", host([](auto& h) {
         h.precheck = precheck(0, {}, 0);
         h.adb_state = DeviceState::Device;
       }),
       SurveyStatus::Ready, std::nullopt, SurveyOs::Android},
      {"device without precheck", host([](auto& h) { h.adb_state = DeviceState::Device; }), SurveyStatus::Ready,
       SurveyNote::PrecheckUnavailable, SurveyOs::Android},
      {"unauthorized", host([](auto& h) { h.adb_state = DeviceState::Unauthorized; }), SurveyStatus::NeedsDebugAuth,
       std::nullopt, SurveyOs::Android},
      {"offline", host([](auto& h) { h.adb_state = DeviceState::Offline; }), SurveyStatus::NeedsDebugAuth,
       SurveyNote::AdbOffline, SurveyOs::Android},
      {"no backend", host([](auto& h) { h.adb_state = DeviceState::Unknown; }), SurveyStatus::NeedsDebugAuth,
       SurveyNote::AdbOffline, SurveyOs::Android},
      {"pairing service", host([](auto& h) { h.add_service("_adb-tls-pairing._tcp"); }), SurveyStatus::NeedsPairingCode,
       std::nullopt, SurveyOs::Android},
      {"connect service", host([](auto& h) { h.add_service("_adb-tls-connect._tcp"); }), SurveyStatus::NeedsPairingCode,
       std::nullopt, SurveyOs::Android},
      {"cast only", host([](auto& h) { h.add_service("_googlecast._tcp"); }), SurveyStatus::DevModeOff, std::nullopt,
       SurveyOs::Android},
      {"tv remote only", host([](auto& h) { h.add_service("_androidtvremote2._tcp"); }), SurveyStatus::DevModeOff,
       std::nullopt, SurveyOs::Android},
      {"android version only", host([](auto& h) { h.android_version = "11"; }), SurveyStatus::DevModeOff, std::nullopt,
       SurveyOs::Android},
      {"samsung service", host([](auto& h) { h.add_service("_samsungmsf._tcp"); }), SurveyStatus::Unsupported,
       SurveyNote::SamsungTizen, SurveyOs::Tizen},
      {"tizen hint", host([](auto& h) { h.ssdp = {"Linux/9.0 UPnP/1.0 TIZEN/4.0"}; }), SurveyStatus::Unsupported,
       SurveyNote::SamsungTizen, SurveyOs::Tizen},
      {"samsung beats lge in hints", host([](auto& h) {
         // The LG text comes first in the list and Samsung still wins, so the vendors' precedence
         // counts and not the position of a hint.
         h.ssdp = {"urn:lge-com:x", "Samsung"};
       }),
       SurveyStatus::Unsupported, SurveyNote::SamsungTizen, SurveyOs::Tizen},
      {"webos hint", host([](auto& h) {
         h.ssdp = {"urn:lge-com:service:webos-second-screen:1"};
         h.brand = "LG";
       }),
       SurveyStatus::Unsupported, SurveyNote::LgWebos, SurveyOs::Webos},
      {"brand Samsung", host([](auto& h) { h.brand = "Samsung"; }), SurveyStatus::Unsupported, SurveyNote::SamsungTizen,
       SurveyOs::Tizen},
      {"brand LG", host([](auto& h) { h.brand = "LG"; }), SurveyStatus::Unsupported, SurveyNote::LgWebos,
       SurveyOs::Webos},
      {"service prefix is exact bytes", host([](auto& h) { h.add_service("_GoogleCast._tcp"); }),
       SurveyStatus::Unsupported, SurveyNote::UnknownOs, SurveyOs::Other},
      {"nothing known", host(), SurveyStatus::Unsupported, SurveyNote::UnknownOs, SurveyOs::Other},
  };
  for (auto& c : cases) {
    // The guess is checked both directly and through the row, so the two cannot drift apart.
    EXPECT_EQ(guess_os(c.host), c.os) << c.what;
    auto row = classify_survey_host(c.host, {});
    EXPECT_EQ(row.status, c.status) << c.what;
    EXPECT_EQ(row.notes, c.note) << c.what;
    EXPECT_EQ(row.os, c.os) << c.what;
  }
}

TEST(SurveyClassify, CopiesFieldsAndFillsMacFromArp) {
  // The entry for .21 is there to show up if the lookup ever took a neighbour's address.
  const ArpMap arp{{"192.168.1.20", "aa:bb:cc:dd:ee:20"}, {"192.168.1.21", "aa:bb:cc:dd:ee:21"}};
  auto from_arp = classify_survey_host(host([](auto& h) {
                                         h.name = "";
                                         h.model = "M1";
                                       }),
                                       arp);
  EXPECT_EQ(from_arp.mac, "aa:bb:cc:dd:ee:20");
  // An empty name is passed on as a value and not turned into an absent one.
  EXPECT_EQ(from_arp.name, "");
  EXPECT_EQ(from_arp.model, "M1");
  EXPECT_FALSE(from_arp.brand);
  // A MAC the host already carries wins over the ARP entry for the same address.
  EXPECT_EQ(classify_survey_host(host([](auto& h) { h.mac = "11:11:11:11:11:11"; }), arp).mac, "11:11:11:11:11:11");
  EXPECT_FALSE(classify_survey_host(SurveyHost("192.168.1.22"), arp).mac);

  auto precheck_row = classify_survey_host(host([](auto& h) { h.precheck = precheck(1, {}, 0, "2.0", true); }), {});
  EXPECT_EQ(precheck_row.our_app_version, "2.0");
  EXPECT_EQ(precheck_row.device_owner, true);
  auto no_app = classify_survey_host(host([](auto& h) { h.precheck = precheck(0, {}, 0); }), {});
  EXPECT_FALSE(no_app.our_app_version);
  // A precheck that ran gives a definite false. Without one the value is absent, which is why the
  // bare row in the JSON test has no device_owner key.
  EXPECT_EQ(no_app.device_owner, false);
}

TEST(SurveyRowJson, KeyOrderAndOmission) {
  auto full = classify_survey_host(host([](auto& h) {
                                     h.name = "Lobby \"TV\"";
                                     h.brand = "Acme";
                                     h.model = "X1";
                                     h.android_version = "12";
                                     h.adb_state = DeviceState::Device;
                                     // The empty version makes the row installed and is printed as
                                     // "our_app_version":"", so omission depends on absence and
                                     // not on emptiness. The one extra user leaves no notes key,
                                     // because an installed row carries no note.
                                     h.precheck = precheck(0, {}, 1, "", true);
                                   }),
                                   {{"192.168.1.20", "aa:bb:cc:dd:ee:ff"}});
  // Comparing the whole text fixes the order of the keys as well as their values, so a reordering
  // fails here too.
  EXPECT_EQ(to_json_text(survey_row_json(full)),
            R"({"ip":"192.168.1.20","mac":"aa:bb:cc:dd:ee:ff","name":"Lobby \"TV\"","brand":"Acme","model":"X1",)"
            R"("android_version":"12","os":"android","status":"installed","our_app_version":"","device_owner":true})");
  auto bare = classify_survey_host(host([](auto& h) { h.adb_state = DeviceState::Device; }), {});
  EXPECT_EQ(to_json_text(survey_rows_json({bare})),
            R"([{"ip":"192.168.1.20","os":"android","status":"ready","notes":"precheck_unavailable"}])");
}

TEST(SurveyMerge, FirstHostIsTheBaseLaterOnesFillGaps) {
  SurveyHost mdns("10.0.0.10");
  mdns.add_service("_googlecast._tcp");
  mdns.name = "";
  mdns.model = "mdns-model";
  mdns.brand = "MdnsBrand";
  SurveyHost mdns2("10.0.0.10");
  mdns2.add_service("_googlecast._tcp");
  mdns2.add_service("_androidtvremote2._tcp");
  mdns2.name = "later name";
  SurveyHost ssdp("10.0.0.10");
  // The repeated hint is deliberate: hints are kept as they came, while a service that two hosts
  // share is listed once.
  ssdp.ssdp = {"a", "a"};
  ssdp.brand = "SsdpBrand";
  SurveyHost adb("10.0.0.10");
  adb.adb_state = DeviceState::Device;
  adb.model = "adb-model";
  adb.android_version = "11";
  adb.precheck = precheck(0, {}, 0);
  SurveyHost ssdp_other("192.168.0.1"), early("10.0.0.2");
  ssdp_other.ssdp = {"x"};

  auto merged = merge_survey_hosts({mdns, ssdp_other, mdns2, ssdp, adb, early, SurveyHost("10.0.0.2")});
  ASSERT_EQ(merged.size(), 3u);
  EXPECT_EQ(merged[0].ip, "10.0.0.2");
  EXPECT_EQ(merged[2].ip, "192.168.0.1");
  const auto& tv = merged[1];
  EXPECT_EQ(tv.ip, "10.0.0.10");
  EXPECT_EQ(tv.name, "") << "an empty text is a value";
  EXPECT_EQ(tv.model, "mdns-model");
  EXPECT_EQ(tv.brand, "MdnsBrand");
  EXPECT_EQ(tv.services, (std::vector<std::string>{"_googlecast._tcp", "_androidtvremote2._tcp"}));
  EXPECT_EQ(tv.ssdp, (std::vector<std::string>{"a", "a"}));
  EXPECT_EQ(tv.adb_state, DeviceState::Device);
  EXPECT_EQ(tv.android_version, "11");
  EXPECT_EQ(tv.precheck, precheck(0, {}, 0));
  EXPECT_FALSE(tv.mac);
}

using Targets = std::vector<std::string>;

// The answer as texts; "default" when the default targets apply, the failure text otherwise.
std::variant<std::string, Targets> read(std::optional<std::vector<std::string>> ranges) {
  // The result has two layers: the outer one holds either an error text or a value, and the value
  // itself is empty when no range was given. Both must be tested before the addresses are read.
  auto r = parse_ranges(ranges);
  if (!r) return r.error();
  if (!*r) return std::string("default");
  Targets out;
  for (const auto& a : **r) out.push_back(ipv4_text(a));
  return out;
}

TEST(ParseRanges, Table) {
  using R = std::variant<std::string, Targets>;
  struct Case {
    // No list, an empty list and a list of blank entries all mean the default targets. Blank
    // includes the no-break space, written here as the bytes C2 A0.
    std::optional<std::vector<std::string>> ranges;
    R expected;
  } cases[] = {
      {std::nullopt, "default"},
      {std::vector<std::string>{}, "default"},
      {std::vector<std::string>{"", "  ", "\t\xC2\xA0"}, "default"},
      {std::vector<std::string>{"10.1.2.3"}, Targets{"10.1.2.3"}},
      {std::vector<std::string>{"10.1.2.3/32"}, Targets{"10.1.2.3"}},
      {std::vector<std::string>{"10.1.2.2/31"}, Targets{"10.1.2.2", "10.1.2.3"}},
      {std::vector<std::string>{"10.1.2.3/31"}, Targets{"10.1.2.2", "10.1.2.3"}},
      {std::vector<std::string>{"10.1.2.0/30"}, Targets{"10.1.2.1", "10.1.2.2"}},
      {std::vector<std::string>{" 192.168.5.10 - 192.168.5.12 "},
       Targets{"192.168.5.10", "192.168.5.11", "192.168.5.12"}},
      {std::vector<std::string>{"", "10.0.0.5", " ", "10.0.0.4-10.0.0.6"}, Targets{"10.0.0.5", "10.0.0.4", "10.0.0.6"}},
      {std::vector<std::string>{"192.168.5.12-192.168.5.10"}, "invalid range: 192.168.5.12-192.168.5.10"},
      {std::vector<std::string>{" 10.0.0.0/21 "}, "prefix too large: 10.0.0.0/21"},
      {std::vector<std::string>{"10.0.0.0/33"}, "prefix too large: 10.0.0.0/33"},
      {std::vector<std::string>{"10.0.0.0/8"}, "prefix too large: 10.0.0.0/8"},
      {std::vector<std::string>{"10.0.0.0/4294967295"}, "prefix too large: 10.0.0.0/4294967295"},
      {std::vector<std::string>{"10.0.0.0/4294967296"}, "invalid range: 10.0.0.0/4294967296"},
      {std::vector<std::string>{"10.0.0.0/+30"}, Targets{"10.0.0.1", "10.0.0.2"}},
      {std::vector<std::string>{"10.0.0.0/ 30 "}, Targets{"10.0.0.1", "10.0.0.2"}},
      {std::vector<std::string>{"10.0.0.0/-24"}, "invalid range: 10.0.0.0/-24"},
      {std::vector<std::string>{"10.0.0.0/+"}, "invalid range: 10.0.0.0/+"},
      {std::vector<std::string>{"10.0.0.0/"}, "invalid range: 10.0.0.0/"},
      {std::vector<std::string>{"10.0.0.0/++24"}, "invalid range: 10.0.0.0/++24"},
      {std::vector<std::string>{"10.0.0.0/2a"}, "invalid range: 10.0.0.0/2a"},
      {std::vector<std::string>{"/"}, "invalid range: /"},
      {std::vector<std::string>{"/24"}, "invalid range: /24"},
      {std::vector<std::string>{"192.168.001.5"}, "invalid range: 192.168.001.5"},
      {std::vector<std::string>{"10.0.0.1,10.0.0.2"}, "invalid range: 10.0.0.1,10.0.0.2"},
      {std::vector<std::string>{"10.0.0.1-"}, "invalid range: 10.0.0.1-"},
      {std::vector<std::string>{"10.0.0.1-10.0.0.2/24"}, "invalid range: 10.0.0.1-10.0.0.2/24"},
      {std::vector<std::string>{"172.32.0.1"}, "not a private address: 172.32.0.1"},
      {std::vector<std::string>{"9.255.255.255-10.0.0.2"}, "not a private address: 9.255.255.255"},
      {std::vector<std::string>{"10.255.255.254-11.0.0.1"}, "not a private address: 11.0.0.0"},
      {std::vector<std::string>{"255.255.255.255"}, "not a private address: 255.255.255.255"},
      {std::vector<std::string>{"255.255.255.254/31"}, "not a private address: 255.255.255.254"},
      {std::vector<std::string>{"10.0.0.1", "bad"}, "invalid range: bad"},
      {std::vector<std::string>{"bad", "172.32.0.1"}, "invalid range: bad"},
      {std::vector<std::string>{"10.0.0.0/22", "10.0.4.1-10.0.4.3"}, "too many hosts (max 1024)"},
      {std::vector<std::string>{"10.0.0.0/8 "}, "prefix too large: 10.0.0.0/8"},
      {std::vector<std::string>{"10.0.0.0-10.255.255.255"}, "too many hosts (max 1024)"},
  };
  for (const auto& c : cases) {
    // back() needs at least one entry, so the missing and the empty list get labels of their own.
    std::string label = c.ranges ? (c.ranges->empty() ? "[]" : c.ranges->back()) : "null";
    EXPECT_EQ(read(c.ranges), c.expected) << label;
  }
}

TEST(ParseRanges, CountsAndDuplicates) {
  auto r = parse_ranges(std::vector<std::string>{"10.0.0.0/22"});
  ASSERT_TRUE(r && *r);
  EXPECT_EQ((*r)->size(), 1022u);
  EXPECT_EQ(ipv4_text((*r)->front()), "10.0.0.1");
  EXPECT_EQ(ipv4_text((*r)->back()), "10.0.3.254");
  // Repeating the block adds nothing, so the limit applies to distinct addresses and not to the
  // 2044 that were listed.
  auto twice = parse_ranges(std::vector<std::string>{"10.0.0.0/22", "10.0.0.0/22"});
  ASSERT_TRUE(twice && *twice);
  EXPECT_EQ((*twice)->size(), 1022u);
  auto full = parse_ranges(std::vector<std::string>{"10.0.0.0/22", "10.0.4.1-10.0.4.2"});
  ASSERT_TRUE(full && *full);
  EXPECT_EQ((*full)->size(), 1024u) << "exactly the limit is allowed";
  // Single addresses count towards the same total as blocks: 1022 plus 3 is one too many.
  EXPECT_EQ(parse_ranges(std::vector<std::string>{"192.168.0.0/22", "10.0.0.1", "10.0.0.2", "10.0.0.3"}).error(),
            "too many hosts (max 1024)");
}

}  // namespace
}  // namespace qelvo
