// The pure helpers of the device fact, screenshot and remote commands, and
// what these commands answer before any TV is asked.
#include <gtest/gtest.h>

#include "commands/device_facts.hpp"
#include "support/dispatch.hpp"

namespace qelvo {
namespace {

using Opt = std::optional<std::string>;

// An absent optional must be written as null and not left out, so a reader finds all five keys in
// a fixed order. An empty string stays "" and is not turned into null, which the second case shows
// with an empty app version.
TEST(DeviceFacts, PrecheckJsonWritesEveryKey) {
  EXPECT_EQ(to_json_text(serialize_precheck_result(PrecheckResult{})),
            R"({"alreadyOwner":false,"otherOwner":null,"accounts":0,"extraUsers":0,"appInstalledVersion":null})");
  PrecheckResult r{false, "com.other/.R", 2, 1, ""};
  EXPECT_EQ(
      to_json_text(serialize_precheck_result(r)),
      R"({"alreadyOwner":false,"otherOwner":"com.other/.R","accounts":2,"extraUsers":1,"appInstalledVersion":""})");
}

// The output is trimmed first, and the given fallback is used when nothing is left, when the text
// is exactly "null", or when it is a Java exception. The "null" check is case-sensitive, because
// "NULL" or "Null" could be a name someone typed in.
TEST(DeviceFacts, DeviceName) {
  struct Case {
    std::string_view output;
    std::string name;
  } cases[] = {
      {"Lobby TV\n", "Lobby TV"}, {"  Room 101 \r\n", "Room 101"},
      {"null\n", "Hotel TV 55"},  {"NULL\n", "NULL"},
      {"Null", "Null"},           {"", "Hotel TV 55"},
      {" \n\t", "Hotel TV 55"},   {"java.lang.SecurityException: Permission denial\n", "Hotel TV 55"},
  };
  for (const auto& c : cases) EXPECT_EQ(device_name_from_output(c.output, "Hotel TV 55"), c.name) << c.output;
}

TEST(DeviceFacts, AddressInSerial) {
  struct Case {
    std::string_view serial;
    Opt ip;
  } cases[] = {
      {"192.168.1.20:5555", "192.168.1.20"},
      {"10.0.0.7:40123", "10.0.0.7"},
      {"192.168.001.20:5555", std::nullopt},
      {"192.168.1.256:5555", std::nullopt},
      {"192.168.1.20", std::nullopt},
      {"TV0001", std::nullopt},
      {"adb-TV0001-a1b2c3._adb-tls-connect._tcp", std::nullopt},
      {"fe80:0:0:0:0:0:0:1:5555", "fe80::1"},
      {"2001:DB8::0001:5555", "2001:db8::1"},
      {"[fe80::1]:5555", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(address_in_serial(c.serial), c.ip) << c.serial;
}

// The first address outside loopback wins in output order, whatever the interface is called, so
// eth0 is taken before wlan0 in the second case. An "inet" at the end of its line has no value and
// must not borrow a word from the next line. The prefix length may be missing, but an octet with a
// leading zero is refused.
TEST(DeviceFacts, Ipv4FromIpAddr) {
  struct Case {
    std::string_view output;
    Opt ip;
  } cases[] = {
      {"1: lo    inet 127.0.0.1/8 scope host lo\\       valid_lft forever preferred_lft forever\n"
       "30: wlan0    inet 192.168.1.20/24 brd 192.168.1.255 scope global wlan0\\       valid_lft forever\n",
       "192.168.1.20"},
      {"2: eth0    inet 10.1.2.3/16 brd 10.1.255.255 scope global eth0\r\n"
       "30: wlan0    inet 192.168.1.20/24 brd 192.168.1.255 scope global wlan0\r\n",
       "10.1.2.3"},
      {"5: dummy0    inet 127.0.0.2/8 scope host dummy0\n", std::nullopt},
      {"3: eth0    inet\n4: wlan0 inet 172.16.0.9\n", "172.16.0.9"},
      {"3: eth0    inet 010.1.2.3/8\n", std::nullopt},
      {"/system/bin/sh: ip: inaccessible or not found\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ipv4_from_ip_addr(c.output), c.ip) << c.output;
}

// df counts in blocks of 1024 bytes and the result is in bytes, free space first and total second:
// 8240668 blocks available become 8438444032 bytes. A line is chosen by its ending in "/data", so
// "/mnt/data" matches as well. A sign of plus is accepted and minus is not, and
// 18446744073709551616 is 2^64, one more than 64 bits can hold.
TEST(DeviceFacts, DataStorage) {
  using S = std::optional<DataStorage>;
  // Put before every body below, so each case also checks that the heading line is not taken for
  // data.
  constexpr std::string_view header = "Filesystem     1K-blocks    Used Available Use% Mounted on\n";
  struct Case {
    std::string body;
    S storage;
  } cases[] = {
      {"/dev/block/dm-5  11888848 3517108   8240668  30% /data\n", DataStorage{8240668ull * 1024, 11888848ull * 1024}},
      {"/dev/block/dm-5  11888848 3517108   8240668  30% /data  \r\n",
       DataStorage{8240668ull * 1024, 11888848ull * 1024}},
      {"/dev/fuse 200 100 +50 50% /mnt/data\n/dev/block/dm-5 11888848 3517108 8240668 30% /data\n",
       DataStorage{50 * 1024, 200 * 1024}},
      // The first /data line decides, even when it does not parse.
      {"/dev/block/dm-5 - 3517108 8240668 30% /data\n/dev/block/dm-6 100 50 50 50% /data\n", std::nullopt},
      {"/dev/block/dm-5 11888848 3517108 - 30% /data\n", std::nullopt},
      {"/dev/block/dm-5 11888848 /data\n", std::nullopt},
      {"/dev/block/dm-5 -11888848 3517108 8240668 30% /data\n", std::nullopt},
      {"/dev/block/dm-5 18446744073709551616 1 1 1% /data\n", std::nullopt},
      {"df: /data: Permission denied\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(data_storage_from_df(std::string(header) + c.body), c.storage) << c.body;
  // Without even a heading line the answer is still "no value", not zero bytes.
  EXPECT_EQ(data_storage_from_df(""), std::nullopt);
}

// Accepts exactly six colon-separated pairs of hex digits after trimming, and returns them in
// lower case. "a4:5e:60:12:3:456" has the right length of 17 characters but the wrong grouping, so
// a length check alone would not do. Android reports 02:00:00:00:00:00 when it hides the real
// address, so that value counts as none, as does the all-zero one.
TEST(DeviceFacts, MacAddress) {
  struct Case {
    std::string_view text;
    Opt mac;
  } cases[] = {
      {"a4:4e:31:0b:22:17\n", "a4:4e:31:0b:22:17"},
      {"A4:5E:60:12:34:56\n", "a4:5e:60:12:34:56"},
      {"  a4:5e:60:12:34:56\r\n", "a4:5e:60:12:34:56"},
      {"02:00:00:00:00:00\n", std::nullopt},
      {"00:00:00:00:00:00", std::nullopt},
      {"a4-5e-60-12-34-56", std::nullopt},
      {"a4:5e:60:12:34", std::nullopt},
      {"a4:5e:60:12:34:5", std::nullopt},
      {"a4:5e:60:12:34:5g", std::nullopt},
      {"a4:5e:60:12:3:456", std::nullopt},
      {"cat: /sys/class/net/eth0/address: No such file or directory\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(mac_from_text(c.text), c.mac) << c.text;
}

TEST(DeviceFacts, ScreenshotIsTheWholePngInPaddedBase64) {
  // The bare signature is the shortest input accepted; what follows it is encoded without being
  // examined as an image.
  std::vector<std::uint8_t> png(kPngSignature.begin(), kPngSignature.end());
  EXPECT_EQ(screenshot_text(png), "iVBORw0KGgo=");  // 8 bytes: n mod 3 = 2
  png.push_back(0x00);
  EXPECT_EQ(screenshot_text(png), "iVBORw0KGgoA");  // 9: no padding
  png.push_back(0xFF);
  EXPECT_EQ(screenshot_text(png), "iVBORw0KGgoA/w==");  // 10: n mod 3 = 1
  std::vector<std::uint8_t> big(png);
  // resize keeps the first ten bytes, so the signature stays in front and the buffer still passes
  // as a PNG.
  big.resize(100000, 0xFB);
  auto text = screenshot_text(big);
  ASSERT_TRUE(text);
  // Each started group of three bytes gives four characters: 100000 bytes make 33334 groups and
  // 133336 characters. A line break added by the encoder would change this size.
  EXPECT_EQ(text->size(), 4 * ((big.size() + 2) / 3));
  EXPECT_EQ(text->find('\n'), std::string::npos);
  // The lone last byte 0xFB splits into the six-bit values 62 and 48, which are '+' and 'w',
  // followed by two padding signs.
  EXPECT_EQ(text->substr(text->size() - 4), "+w==");  // 100000 mod 3 = 1

  // True only when there is an error and its message is the exact one expected, so another kind of
  // failure does not pass.
  auto refused = [](std::vector<std::uint8_t> bytes) {
    auto r = screenshot_text(bytes);
    return !r && adb_error_message(r.error()) == "io: screencap failed";
  };
  EXPECT_TRUE(refused({}));
  // The signature without its last byte: the length has to be checked as well as the content.
  EXPECT_TRUE(refused({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A}));  // 7 bytes
  std::string message = "/system/bin/sh: screencap: inaccessible or not found\n";
  // A shell's complaint can arrive in place of an image and must not be passed on as a screenshot.
  EXPECT_TRUE(refused({message.begin(), message.end()}));
}

TEST(DeviceFacts, RemoteTextRules) {
  std::string printable;
  // The loop ends when c reaches 0x7F, which a signed char can still hold, so the counter does not
  // overflow.
  for (char c = 0x20; c <= 0x7E; ++c) {
    if (c != '"' && c != '\'' && c != '\\' && c != '`') printable += c;
  }
  // The limits are inclusive: 1 and 200 characters pass. Shell characters such as $ ; | are
  // allowed here because quote_remote_text puts the text in single quotes.
  for (std::string text : {std::string("a"), std::string(200, 'x'), std::string("   "), printable,
                           std::string("$;|&()<>*?#!%"), std::string("%s")})
    EXPECT_TRUE(valid_remote_text(text)) << text;
  // Just outside the rules: 0 and 201 characters, a non-ASCII letter, control characters, and the
  // four excluded signs. The NUL case is built with a count, since a string literal would end at
  // the NUL and give an empty string.
  for (std::string text : {std::string(), std::string(201, 'x'), std::string("caf\u00e9"), std::string("a\tb"),
                           std::string("a\nb"), std::string("a\"b"), std::string("it's"), std::string("a\\b"),
                           std::string("`id`"), std::string("\x7f"), std::string(1, '\0')})
    EXPECT_FALSE(valid_remote_text(text)) << text;
  // Android's "input text" types a space for each %s, so spaces are sent that way. The single
  // quotes stop the shell from acting on the rest. No escaping takes place, so the text must first
  // have passed valid_remote_text, which bars the single quote.
  EXPECT_EQ(quote_remote_text("a b"), "'a%sb'");
  EXPECT_EQ(quote_remote_text("   "), "'%s%s%s'");
  EXPECT_EQ(quote_remote_text("$(reboot);x|y&&z>w"), "'$(reboot);x|y&&z>w'");
  EXPECT_EQ(quote_remote_text("100%s"), "'100%s'");
}

// Argument failures, and "adb not ready" before any TV is asked.
TEST(DeviceFacts, ArgumentsAndBackendFailBeforeAnyAdbRun) {
  // No backend is installed here, so a call with good arguments gets as far as "adb not ready" and
  // no further. Arguments are checked before that, and serial before action: the case with a bogus
  // action and no serial reports the serial.
  AppState state;
  struct Case {
    const char* command;
    Json args;
    std::string error;
  } cases[] = {
      {"device_props", Json::object(),
       "invalid args `serial` for command `device_props`: command device_props missing required key serial"},
      {"device_precheck", Json{{"serial", 5}},
       "invalid args `serial` for command `device_precheck`: invalid type: integer `5`, expected a string"},
      {"device_details", Json{{"serial", nullptr}},
       "invalid args `serial` for command `device_details`: invalid type: null, expected a string"},
      {"device_screenshot", Json::object(),
       "invalid args `serial` for command `device_screenshot`: command device_screenshot missing required key serial"},
      {"device_control", Json{{"serial", "tv"}, {"action", "Reboot"}},
       "invalid args `action` for command `device_control`: unknown variant `Reboot`, expected one of "
       "`reboot`, `open_app`, `force_stop`, `clear_cache`"},
      {"device_control", Json{{"serial", "tv"}, {"action", "reboot "}},
       "invalid args `action` for command `device_control`: unknown variant `reboot `, expected one of "
       "`reboot`, `open_app`, `force_stop`, `clear_cache`"},
      {"device_control", Json{{"action", "bogus"}},
       "invalid args `serial` for command `device_control`: command device_control missing required key serial"},
      {"remote_key", Json{{"serial", "tv"}, {"key", "OK"}},
       "invalid args `key` for command `remote_key`: unknown variant `OK`, expected one of `up`, `down`, `left`, "
       "`right`, `ok`, `back`, `home`, `menu`, `volume_up`, `volume_down`, `mute`, `power`, `channel_up`, "
       "`channel_down`"},
      {"remote_key", Json{{"serial", "tv"}, {"key", 4}},
       "invalid args `key` for command `remote_key`: invalid type: integer `4`, expected a string"},
      {"remote_text", Json{{"serial", "tv"}},
       "invalid args `text` for command `remote_text`: command remote_text missing required key text"},
      // Well-formed calls meet the missing backend; an unacceptable text is not judged yet.
      {"device_props", Json{{"serial", "tv"}}, "adb not ready"},
      {"device_precheck", Json{{"serial", "tv"}}, "adb not ready"},
      {"device_details", Json{{"serial", "tv"}}, "adb not ready"},
      {"device_screenshot", Json{{"serial", "tv"}}, "adb not ready"},
      {"device_control", Json{{"serial", "tv"}, {"action", "clear_cache"}}, "adb not ready"},
      {"remote_key", Json{{"serial", "tv"}, {"key", "mute"}}, "adb not ready"},
      {"remote_text", Json{{"serial", "tv"}, {"text", ""}}, "adb not ready"},
  };
  for (const auto& c : cases) {
    auto reply = test::call(state, c.command, c.args);
    // The arguments are printed too, because several cases share one command name.
    EXPECT_FALSE(reply.ok) << c.command << " " << c.args.dump();
    EXPECT_EQ(reply.error, c.error) << c.command;
  }
}

}  // namespace
}  // namespace qelvo
