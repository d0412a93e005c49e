// SSDP search: request text, header reading, brand guess, reply acceptance.
#include <gtest/gtest.h>

#include "survey/brand.hpp"
#include "survey/ssdp.hpp"

#include <cstdlib>
#include <future>

#include "async/runtime.hpp"
#include "support/lan_tv_responder.hpp"
#include "support/mdns_responder.hpp"

namespace qelvo {
namespace {

TEST(SsdpRequest, IsRequestLineFourHeadersAndEmptyLine) {
  EXPECT_EQ(
      ssdp_request("ssdp:all"),
      "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nMAN: \"ssdp:discover\"\r\nMX: 2\r\nST: ssdp:all\r\n\r\n");
  EXPECT_EQ(kSsdpSearchTargets[3], "urn:samsung.com:device:RemoteControlReceiver:1");
}

TEST(SsdpHeaders, Table) {
  using Map = std::map<std::string, std::string>;
  struct Case {
    const char* text;
    Map expected;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nSERVER: Linux UPnP/1.0 Samsung\r\nST: urn:dial-multiscreen-org:service:dial:1\r\n\r\n",
       Map{{"server", "Linux UPnP/1.0 Samsung"}, {"st", "urn:dial-multiscreen-org:service:dial:1"}}},
      // the status line is skipped even when it holds a colon
      {"Location: http://x\nUsn: a\n", Map{{"usn", "a"}}},
      // the last of a repeated name wins, names compare after lowercasing
      {"HTTP/1.1 200 OK\r\nUSN: first\r\nusn: second\r\n", Map{{"usn", "second"}}},
      // only the first colon splits; blanks around name and value go
      {"x\n  Location :  http://10.0.0.5:8080/desc.xml  \r\n", Map{{"location", "http://10.0.0.5:8080/desc.xml"}}},
      // lines without a colon are passed over; an empty value stays
      {"x\nno colon here\nEXT:\r\n", Map{{"ext", ""}}},
      {"", Map{}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ssdp_headers(c.text), c.expected) << c.text;
}

TEST(BrandFromText, Table) {
  struct Case {
    const char* text;
    std::optional<std::string> brand;
  } cases[] = {
      {"Mi TV Stick", "Xiaomi"},  // "mi tv" with exactly one space
      {"Mi-TV", std::nullopt},    // the dash cuts the key apart
      {"Mi  TV", std::nullopt},   // two spaces are not the key
      {"Hisense_55A6", "Hisense"},
      {"LG Samsung", "Samsung"},                            // row order decides, not text order
      {"urn:lge-com:service:webos-second-screen:1", "LG"},  // inside a longer word
      {"Linux UPnP/1.0 Samsung", "Samsung"},
      {"BRAVIA 4K", std::nullopt},
      {"SONY TV", "Sony"},
      {"Philips 7500", "Philips"},
      {"TCL C645", "TCL"},
      {"XIAOMI", "Xiaomi"},
      {"AQUOS Sharp", "Sharp"},
      {"POLYTRON Smart", "Polytron"},
      {"coocaa S3", "Coocaa"},
      {"Chromecast", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(brand_from_text(c.text), c.brand) << c.text;
}

TEST(SsdpReplyRead, SendersAndHints) {
  const auto reply = read_ssdp_reply(
      asio::ip::make_address("192.168.1.30"),
      "HTTP/1.1 200 OK\r\nSERVER: Linux UPnP/1.0 Samsung\r\nST: urn:dial-multiscreen-org:service:dial:1\r\n"
      "USN: uuid:1::urn:dial\r\nLOCATION: http://192.168.1.30:7678/\r\n\r\n");
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply,
            (SsdpReply{"192.168.1.30",
                       {"Linux UPnP/1.0 Samsung", "urn:dial-multiscreen-org:service:dial:1", "uuid:1::urn:dial"},
                       "Samsung"}));

  // public and IPv6 senders give nothing
  EXPECT_FALSE(read_ssdp_reply(asio::ip::make_address("8.8.8.8"), "HTTP/1.1 200 OK\r\nST: x\r\n"));
  EXPECT_FALSE(read_ssdp_reply(asio::ip::make_address("fe80::1"), "HTTP/1.1 200 OK\r\nST: x\r\n"));
  EXPECT_FALSE(read_ssdp_reply(asio::ip::make_address("127.0.0.1"), "HTTP/1.1 200 OK\r\nST: x\r\n"));

  // no colon line: a host with neither hints nor brand
  EXPECT_EQ(read_ssdp_reply(asio::ip::make_address("10.0.0.9"), "garbage"), (SsdpReply{"10.0.0.9", {}, std::nullopt}));

  // the brand comes from the first hint naming one; usn only here
  EXPECT_EQ(read_ssdp_reply(asio::ip::make_address("172.16.0.4"),
                            "HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\nUSN: uuid:lge-tv\r\n"),
            (SsdpReply{"172.16.0.4", {"upnp:rootdevice", "uuid:lge-tv"}, "LG"}));

  // invalid UTF-8 is replaced, the headers are still read
  const auto lossy =
      read_ssdp_reply(asio::ip::make_address("10.1.1.1"), "HTTP/1.1 200 OK\r\nSERVER: Sony \xff\xfe TV\r\n");
  ASSERT_TRUE(lossy);
  EXPECT_EQ(lossy->hints, std::vector<std::string>{"Sony \xEF\xBF\xBD\xEF\xBF\xBD TV"});
  EXPECT_EQ(lossy->brand, "Sony");
}

// Hints are cut after the repair of invalid UTF-8: 600 bytes of 0xFF read as 1,800 bytes and
// are kept as 85 replacement characters.
TEST(SsdpReplyRead, HintsAreCutAfterTheRepair) {
  const std::string junk(600, '\xff');
  const auto reply = read_ssdp_reply(asio::ip::make_address("10.0.0.2"), "HTTP/1.1 200 OK\r\nSERVER: " + junk +
                                                                             "\r\nUSN: uuid:" + std::string(1000, 'a') +
                                                                             "\r\nST: \xc3\xa9t\xc3\xa9\r\n");
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->hints.size(), 3u);
  std::string replaced;
  for (int i = 0; i < 85; ++i) replaced += "\ufffd";
  EXPECT_EQ(reply->hints[0], replaced);
  EXPECT_EQ(reply->hints[1], "\xc3\xa9t\xc3\xa9");
  EXPECT_EQ(reply->hints[2], "uuid:" + std::string(kMaxSsdpHintBytes - 5, 'a'));
}

// A real search on a network of its own: the responder joins the SSDP group on
// the test namespace's interface and answers from a private and a public address.
TEST(SsdpSearch, CollectsPrivateRepliesOverUdp) {
  using namespace std::chrono_literals;
  test::MdnsLab lab;
  if (!lab.ok()) GTEST_SKIP() << "network tests skipped: " << lab.error();
  const std::string local = ipv4_text(test::MdnsLab::local_address);
  ASSERT_EQ(std::system("ip route add 224.0.0.0/4 dev eth0 && ip addr add 8.8.8.8/32 dev eth0"), 0);
  const Json config = {
      {"ssdp",
       {{"group_interface", local},
        {"replies",
         Json::array({
             Json{{"from", local},
                  {"st", "urn:dial-multiscreen-org:service:dial:1"},
                  {"headers", Json::array({Json::array({"SERVER", "Linux UPnP/1.0 Samsung"}),
                                           Json::array({"ST", "urn:dial-multiscreen-org:service:dial:1"}),
                                           Json::array({"USN", "uuid:one"}), Json::array({"USN", "uuid:two"})})}},
             Json{{"from", "8.8.8.8"}, {"st", "ssdp:all"}, {"headers", Json::array()}},
             Json{{"from", local},
                  {"st", "urn:lge-com:service:webos-second-screen:1"},
                  {"headers", Json::array({Json::array({"ST", "urn:lge-com:service:webos-second-screen:1"})})}},
         })}}}};
  test::LanTvResponder responder(config);
  ASSERT_TRUE(responder.ok());

  auto done = asio::co_spawn(runtime_executor(), search_ssdp(1500ms), asio::use_future);
  const auto replies = done.get();
  // The public sender is dropped; the two private replies of one sender fold into its one
  // record, their hints in search-target order, the first brand kept.
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0], (SsdpReply{local,
                                   {"Linux UPnP/1.0 Samsung", "urn:dial-multiscreen-org:service:dial:1", "uuid:two",
                                    "urn:lge-com:service:webos-second-screen:1"},
                                   "Samsung"}));
}

// One record per sender, distinct hints only, the first brand any reply named; bounded in
// senders and in hints per sender.
TEST(SsdpFold, OneRecordPerSenderWithinTheLimits) {
  SsdpReplyFold fold({}, 3, 4);
  fold.add({"10.0.0.1", {"Linux UPnP/1.0", "ssdp:all"}, std::nullopt});
  fold.add({"10.0.0.2", {"webOS TV"}, "LG"});
  fold.add({"10.0.0.1", {"Linux UPnP/1.0", "uuid:a"}, "Samsung"});
  fold.add({"10.0.0.1", {"Philips", "uuid:a"}, "Philips"});
  for (int i = 0; i < 10000; ++i) fold.add({"10.0.0.1", {"uuid:flood-" + std::to_string(i)}, std::nullopt});
  for (int i = 3; i < 1000; ++i) fold.add({"10.0.1." + std::to_string(i % 250), {"x"}, std::nullopt});
  const auto replies = fold.take();
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0], (SsdpReply{"10.0.0.1", {"Linux UPnP/1.0", "ssdp:all", "uuid:a", "Philips"}, "Samsung"}));
  EXPECT_EQ(replies[1], (SsdpReply{"10.0.0.2", {"webOS TV"}, "LG"}));
  EXPECT_EQ(replies[2].ip, "10.0.1.3");
}

// However many other senders came first, a target keeps its record.
TEST(SsdpFold, TargetsAlwaysHaveRoom) {
  SsdpReplyFold fold({Ipv4{10, 0, 0, 9}}, 2, 4);
  for (int i = 0; i < 100; ++i) fold.add({"10.0.1." + std::to_string(i), {"flood"}, std::nullopt});
  fold.add({"10.0.0.9", {"Linux UPnP/1.0 webOS"}, "LG"});
  fold.add({"10.0.0.9", {"uuid:tv"}, std::nullopt});
  const auto replies = fold.take();
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0].ip, "10.0.1.0");
  EXPECT_EQ(replies[1].ip, "10.0.1.1");
  EXPECT_EQ(replies[2], (SsdpReply{"10.0.0.9", {"Linux UPnP/1.0 webOS", "uuid:tv"}, "LG"}));
}

}  // namespace
}  // namespace qelvo
