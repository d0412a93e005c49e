// The adb backend against the simulated TV.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "device/adb_exe/adb_exe.hpp"
#include "support/fake_tv.hpp"

using namespace qelvo;
using namespace std::chrono_literals;
using qelvo::test::FakeTv;
using Argv = std::vector<std::string>;
using K = AdbError::Kind;

namespace {

// Time-outs are scaled down so tests never wait the real deadlines; the default
// scale leaves a loaded machine room to start the simulated TV's program.
AdbExeOptions quick_options(double scale = 0.1) {
  AdbExeOptions o;
  o.time_scale = scale;  // 0.1: a 30 s time-out kills after 3 s
  // The polls and windows below are set outright to short values, separately from the scale for
  // command time-outs.
  o.auth_poll = 50ms;
  o.port_wait = 1s;
  o.port_retry = 50ms;
  o.reconnect_window = 500ms;
  o.reconnect_retry = 50ms;
  return o;
}

// gtest builds a new fixture for each test, so the simulated TV, its log and the stages start
// fresh. `tv` must stay declared before `adb`, whose initializer asks it for the path of the
// simulated program.
struct AdbExeTest : ::testing::Test {
  FakeTv tv;
  std::shared_ptr<AdbBackend> adb = make_adb_exe(tv.adb_path(), quick_options());
  std::vector<ConnectStage> stages;
  // Records the stages in the order they are reported. Tests compare the whole vector, so a
  // missing, repeated or misplaced stage fails.
  ConnectProgress progress = [this](ConnectStage s) { stages.push_back(s); };

  // Counts the runs whose complete argument list equals `argv`; a run with one argument more or
  // less does not count.
  int runs_of(const Argv& argv) const {
    int n = 0;
    for (auto& a : tv.argv_log()) n += a == argv;
    return n;
  }
};

DeviceEntry entry(std::string serial, bool tcp, DeviceState st, std::optional<std::string> model = std::nullopt) {
  return DeviceEntry{std::move(serial), tcp, st, std::move(model)};
}

// A listener on 127.0.0.<host>:5555 for the port wait after tcpip.
struct Listener {
  int fd = -1;
  explicit Listener(const std::string& ip) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(5555);
    ::inet_pton(AF_INET, ip.c_str(), &a.sin_addr);
    // The failure is recorded but the test runs on, so a later port-wait error may be only a
    // consequence of this one.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0) {
      ADD_FAILURE() << "cannot listen on " << ip << ":5555";
    }
  }
  ~Listener() { ::close(fd); }
};

}  // namespace

// ---- device list ---------------------------------------------------------------

TEST(DeviceList, ParseTable) {
  // Each case pairs the raw text of `adb devices -l` with the entries it must give, in the same
  // order.
  struct Case {
    std::string text;
    std::vector<DeviceEntry> want;
  };
  // The rules in the table: underscores in a model become spaces, the first model field wins, and
  // "model:" with nothing after it gives an empty string, unlike a missing field, which gives no
  // model. Tabs, runs of spaces and CRLF separate as well as single spaces do. States such as
  // recovery, sideload or "no permissions" become Unknown instead of dropping the device.
  const std::vector<Case> cases = {
      {"List of devices attached\nemulator-5554 device product:x model:Android_SDK_built_for_x86 transport_id:1\n\n",
       {entry("emulator-5554", false, DeviceState::Device, "Android SDK built for x86")}},
      {"List of devices attached\r\n192.168.1.20:5555      device product:sti6140d360 model:Hotel_TV_55 "
       "device:sti6140d360 transport_id:3\r\n\r\n",
       {entry("192.168.1.20:5555", true, DeviceState::Device, "Hotel TV 55")}},
      {"List of devices attached\nA1 unauthorized usb:1-1 transport_id:2\nB2\toffline\nC3 recovery\nD4 sideload\n"
       "E5 no permissions (missing udev rules? user is in the plugdev group); see [http://x/y]\n",
       {entry("A1", false, DeviceState::Unauthorized), entry("B2", false, DeviceState::Offline),
        entry("C3", false, DeviceState::Unknown), entry("D4", false, DeviceState::Unknown),
        entry("E5", false, DeviceState::Unknown)}},
      {"List of devices attached\nX device model: product:p\nY device model:a model:b\n",
       {entry("X", false, DeviceState::Device, ""), entry("Y", false, DeviceState::Device, "a")}},
      {"List of devices attached\nadb-SER1-AbC123._adb-tls-connect._tcp device transport_id:4\nTV:99999 device\n",
       {entry("adb-SER1-AbC123._adb-tls-connect._tcp", true, DeviceState::Device),
        entry("TV:99999", false, DeviceState::Device)}},
      // standard error follows the list and is parsed like it
      {"List of devices attached\n\nadb: warning something\n", {entry("adb:", false, DeviceState::Unknown)}},
      // the server's start-up notices are never entries (nor the header)
      {"* daemon not running; starting now at tcp:5037\n* daemon started successfully\nList of devices attached\n"
       "TV1 device\n",
       {entry("TV1", false, DeviceState::Device)}},
      {"List of devices attached\n\n", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_device_list(c.text), c.want) << c.text;
}

TEST(DeviceList, TcpSerials) {
  // A serial counts as TCP when a port from the 16-bit range follows its colon, or when it is an
  // mDNS service name. 65535 passes and 65536 does not. A leading plus is accepted, while an empty
  // port or one with a letter is not.
  const std::vector<std::pair<std::string, bool>> cases = {{"192.168.1.20:5555", true},
                                                           {"[fe80::1]:5555", true},
                                                           {"host:+5555", true},
                                                           {"x._adb-tls-connect._tcp", true},
                                                           {"R58M", false},
                                                           {"host:99999", false},
                                                           {"host:", false},
                                                           {"host:55a", false},
                                                           {"host:65535", true},
                                                           {"host:65536", false}};
  for (auto& [serial, tcp] : cases) EXPECT_EQ(is_tcp_serial(serial), tcp) << serial;
}

TEST_F(AdbExeTest, ListDevicesFromTheSimulatedTvsWithServerStartNotices) {
  // Makes the simulated adb behave as if its server had to be started first, which puts the
  // start-up notices before the list.
  tv.edit([](Json& s) { s["adb"]["server_running"] = false; });
  tv.add_tv("R58M40ABC", {{"usb", "1-1.2"}});
  tv.add_tv("192.168.1.20:5555", {{"model", "Hotel TV 55"}});
  tv.add_tv("192.168.1.21:5555", {{"state", "unauthorized"}});
  auto list = adb->list_devices();
  ASSERT_TRUE(list.has_value()) << adb_error_message(list.error());
  // The first and third TV were added without a model. The authorized one shows the simulated
  // default, and the unauthorized one has no model at all.
  EXPECT_EQ(*list, (std::vector<DeviceEntry>{entry("R58M40ABC", false, DeviceState::Device, "Hotel TV 55"),
                                             entry("192.168.1.20:5555", true, DeviceState::Device, "Hotel TV 55"),
                                             entry("192.168.1.21:5555", true, DeviceState::Unauthorized)}));
  EXPECT_EQ(tv.argv_log(), (std::vector<Argv>{{"devices", "-l"}}));
}

// ---- connect ---------------------------------------------------------------------

TEST_F(AdbExeTest, ConnectOutcomes) {
  tv.set_network("127.0.0.5:5555", {{"connect", "ok"}, {"device", {{"model", "Lobby TV"}}}});
  tv.set_network("127.0.0.6:5555", {{"connect", "unauthorized"}});
  // This canned answer claims a connection to a TV that the device list does not contain, the case
  // checked with `unlisted` below.
  tv.add_response({{"argv", "connect 127.0.0.7:5555"}, {"stdout", "already connected to 127.0.0.7:5555\n"}});

  auto ok = adb->connect("127.0.0.5", 5555);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, entry("127.0.0.5:5555", true, DeviceState::Device, "Lobby TV"));
  auto again = adb->connect("127.0.0.5", 5555);  // "already connected": the listed entry
  EXPECT_EQ(again.value(), *ok);

  auto unlisted = adb->connect("127.0.0.7", 5555);
  // Connecting succeeded but no listed entry gives a state, so the result is built from the
  // address with Unknown, not turned into an error.
  EXPECT_EQ(unlisted.value(), entry("127.0.0.7:5555", true, DeviceState::Unknown));

  auto auth = adb->connect("127.0.0.6", 5555);
  ASSERT_FALSE(auth.has_value());
  EXPECT_EQ(auth.error().kind, K::Unauthorized);

  // No network entry exists for this address, which the simulated adb treats as a refused
  // connection.
  auto refused = adb->connect("127.0.0.8", 5555);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(adb_error_message(refused.error()),
            "connect failed: failed to connect to '127.0.0.8:5555': Connection refused");
}

TEST_F(AdbExeTest, ConnectFailureTextIsCutOnCharactersAndIpv6IsBracketed) {
  std::string long_text;
  // 150 characters are 300 bytes. A limit of 200 counted in bytes would already shorten this text,
  // so it must come through whole.
  for (int i = 0; i < 150; ++i) long_text += "é";  // 2 bytes each
  tv.add_response({{"argv", "connect .*"}, {"stdout", "  " + long_text + "\n"}});
  auto r = adb->connect("fe80::1", 5555);
  ASSERT_FALSE(r.has_value());
  std::string want;
  for (int i = 0; i < 150; ++i) want += "é";
  EXPECT_EQ(r.error().text, want);  // trimmed; 150 characters < 200, nothing cut inside "é"
  // The brackets keep the colons of an IPv6 address apart from the one before the port.
  EXPECT_EQ(tv.argv_log().back(), (Argv{"connect", "[fe80::1]:5555"}));

  // Now 300 characters, or 600 bytes: the limit keeps the first 200 characters, which are 400
  // bytes.
  tv.edit([&](Json& s) { s["responses"][0]["stdout"] = long_text + long_text; });
  auto cut = adb->connect("127.0.0.9", 5555);
  std::string want200;
  for (int i = 0; i < 200; ++i) want200 += "é";
  EXPECT_EQ(cut.error().text, want200);
}

TEST_F(AdbExeTest, ConnectAndWaitPollsUntilTheTvAcceptsThePrompt) {
  // The TV stays unauthorized for the first two listings and turns into a device on the third.
  tv.set_network("127.0.0.6:5555", {{"connect", "unauthorized"}, {"device", {{"authorize_after", 3}}}});
  auto r = adb->connect_and_wait("127.0.0.6", 5555, 5s, progress);
  ASSERT_TRUE(r.has_value()) << adb_error_message(r.error());
  EXPECT_EQ(r->state, DeviceState::Device);
  // AuthPending appears once although two listings found the TV unauthorized, so the stage marks
  // the start of the wait and not each poll.
  EXPECT_EQ(stages, (std::vector<ConnectStage>{ConnectStage::Connecting, ConnectStage::AuthPending}));
  // one list after connect (still unauthorized, counted), then polls until the third listing
  EXPECT_EQ(runs_of({"devices", "-l"}), 3);
}

TEST_F(AdbExeTest, ConnectAndWaitGivesUpWithAuthPending) {
  tv.set_network("127.0.0.6:5555", {{"connect", "unauthorized"}});
  // A wait of six poll intervals: long enough for two listings on a loaded
  // machine, short enough that a backend polling past its deadline shows.
  AdbExeOptions slow_polls = quick_options();
  slow_polls.auth_poll = 250ms;
  auto polling = make_adb_exe(tv.adb_path(), slow_polls);
  auto r = polling->connect_and_wait("127.0.0.6", 5555, 1500ms, progress);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(adb_error_message(r.error()), "wireless debugging: auth_pending");
  EXPECT_EQ(stages, (std::vector<ConnectStage>{ConnectStage::Connecting, ConnectStage::AuthPending}));
  int polls = runs_of({"devices", "-l"});
  // 1500 ms / 250 ms allows six polls, and the listing right after connect makes seven. The upper
  // bound leaves one to spare; the lower one only asks that polling happened at all.
  EXPECT_GE(polls, 2);
  EXPECT_LE(polls, 8);

  // The recorded stages are shared by both attempts, so they are cleared in between. A refused
  // connection ends without AuthPending, as no prompt on the TV could help.
  stages.clear();
  auto refused = adb->connect_and_wait("127.0.0.8", 5555, 300ms, progress);
  EXPECT_EQ(refused.error().kind, K::ConnectFailed);
  EXPECT_EQ(stages, (std::vector<ConnectStage>{ConnectStage::Connecting}));
}

// ---- tcpip -----------------------------------------------------------------------

TEST_F(AdbExeTest, TcpipConnectMovesTheTvToPort5555) {
  // The simulated adb answers connects with text only, while the wait for port 5555 needs a real
  // listening socket.
  Listener port("127.0.0.31");
  tv.set_network("127.0.0.31:37123", {{"connect", "ok"}});
  auto r = adb->tcpip_connect("127.0.0.31", 37123, 2s, progress);
  ASSERT_TRUE(r.has_value()) << adb_error_message(r.error());
  EXPECT_EQ(*r, entry("127.0.0.31:5555", true, DeviceState::Device, "Hotel TV 55"));
  EXPECT_EQ(stages, (std::vector<ConnectStage>{ConnectStage::Tcpip, ConnectStage::PortWait, ConnectStage::Connecting}));
  // The order matters: tcpip has to go through the first connection, which is dropped before the
  // one on port 5555 is made. The final listing supplies the state and model of the result.
  EXPECT_EQ(tv.argv_log(), (std::vector<Argv>{{"connect", "127.0.0.31:37123"},
                                              {"-s", "127.0.0.31:37123", "tcpip", "5555"},
                                              {"disconnect", "127.0.0.31:37123"},
                                              {"connect", "127.0.0.31:5555"},
                                              {"devices", "-l"}}));
}

TEST_F(AdbExeTest, TcpipConnectFailures) {
  // `network` is installed as the answer for the host's first port. The wanted stages show how far
  // the sequence got before it failed.
  struct Case {
    std::string host;
    Json network;    // what connect meets at host:37123
    Json tv_fields;  // the TV's entry after connect
    AdbError want;
    std::vector<ConnectStage> want_stages;
  };
  // The cases fail later and later. The first two never connect, the third connects but tcpip
  // answers with an error, and the last two pass tcpip and fail around the port wait. A host name
  // is rejected there with "invalid ip", because that step takes numeric addresses only.
  const std::vector<Case> cases = {
      {"127.0.0.32",
       {{"connect", "refused"}},
       nullptr,
       AdbError::wireless_error(WirelessErrorKind::ConnectRefused),
       {ConnectStage::Tcpip}},
      {"127.0.0.33",
       {{"connect", "no_route"}},
       nullptr,
       AdbError::wireless_error(WirelessErrorKind::Network),
       {ConnectStage::Tcpip}},
      {"127.0.0.34",
       {{"connect", "ok"}, {"device", {{"tcpip_answer", "error: closed"}}}},
       nullptr,
       AdbError::wireless_error(WirelessErrorKind::TcpipFailed),
       {ConnectStage::Tcpip}},
      {"tv-lobby.local",
       {{"connect", "ok"}},
       nullptr,
       AdbError::connect_failed("invalid ip"),
       {ConnectStage::Tcpip, ConnectStage::PortWait}},
      // nothing ever listens on 127.0.0.35:5555
      {"127.0.0.35",
       {{"connect", "ok"}},
       nullptr,
       AdbError::wireless_error(WirelessErrorKind::TcpipFailed),
       {ConnectStage::Tcpip, ConnectStage::PortWait}},
  };
  for (const auto& c : cases) {
    // All cases share one fixture, so stages and log are emptied to keep the counts below per
    // case.
    stages.clear();
    tv.clear_log();
    tv.set_network(c.host + ":37123", c.network);
    auto r = adb->tcpip_connect(c.host, 37123, 1s, progress);
    ASSERT_FALSE(r.has_value()) << c.host;
    EXPECT_EQ(r.error(), c.want) << c.host << ": " << adb_error_message(r.error());
    EXPECT_EQ(stages, c.want_stages) << c.host;
    // Once the first connect has worked, its connection must be dropped exactly once, even when a
    // later step fails. When it never worked, there is nothing to disconnect.
    bool connected = c.network["connect"] == "ok";
    EXPECT_EQ(runs_of({"disconnect", c.host + ":37123"}), connected ? 1 : 0) << c.host;
  }
}

TEST_F(AdbExeTest, TcpipConnectRetriesUntilTheTvAnswersOn5555) {
  // The port is open from the start, so the port wait passes and only the adb connect has to be
  // repeated.
  Listener port("127.0.0.36");
  tv.set_network("127.0.0.36:37123", {{"connect", "ok"}});
  // adbd on 5555 refuses the first two connects while it restarts
  tv.add_response({{"argv", "connect 127.0.0.36:5555"},
                   {"stdout", "failed to connect to '127.0.0.36:5555': Connection refused\n"},
                   {"times", 2}});
  // Three connects must fit in the reconnect window even on a loaded machine.
  AdbExeOptions patient = quick_options();
  patient.reconnect_window = 5s;
  auto patient_adb = make_adb_exe(tv.adb_path(), patient);
  auto r = patient_adb->tcpip_connect("127.0.0.36", 37123, 1s, progress);
  ASSERT_TRUE(r.has_value()) << adb_error_message(r.error());
  EXPECT_EQ(r->serial, "127.0.0.36:5555");
  // Two canned refusals, then the simulated TV's own answer: three connects in all.
  EXPECT_EQ(runs_of({"connect", "127.0.0.36:5555"}), 3);
}

// ---- pair ------------------------------------------------------------------------

TEST_F(AdbExeTest, PairSendsTheCodeOnStandardInputOnly) {
  tv.set_network("127.0.0.6:37001",
                 {{"pair", {{"code", "482913"}, {"guid", "adb-SER1-AbC123._adb-tls-connect._tcp"}}}});
  auto r = adb->pair("127.0.0.6", 37001, "482913");
  ASSERT_TRUE(r.has_value()) << adb_error_message(r.error());
  EXPECT_EQ(*r, "adb-SER1-AbC123._adb-tls-connect._tcp");
  // The code must not show up in the arguments, since other processes on the machine can read a
  // command line.
  EXPECT_EQ(tv.argv_log(), (std::vector<Argv>{{"pair", "127.0.0.6:37001"}}));
  // The newline ends the code the way the Enter key would at adb's prompt.
  EXPECT_EQ(tv.stdin_log(), (std::vector<std::string>{"482913\n"}));

  auto wrong = adb->pair("127.0.0.6", 37001, "000000");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(adb_error_message(wrong.error()), "pairing failed");
}

// Pairing came with adb 30: an older adb fails as having no wireless-debugging pairing, known by
// its answer to `pair` or else by its version.
TEST_F(AdbExeTest, PairWithAnAdbThatCannotPair) {
  tv.set_network("127.0.0.6:37001", {{"pair", {{"code", "482913"}}}});
  const auto unsupported = AdbError::wireless_error(WirelessErrorKind::Unsupported);
  // The version and the canned answer vary separately, to show that either one alone can lead to
  // Unsupported.
  struct Case {
    int version;
    std::optional<std::string> pair_stderr;  // a canned answer to pair instead of the fake's own
    AdbError want;
  };
  // In the second case the answer says nothing about an unknown command, so version 29 decides. In
  // the third the answer decides despite version 35. In the last neither applies, and it stays an
  // ordinary pairing failure.
  const std::vector<Case> cases = {
      {29, std::nullopt, unsupported},                                        // "adb: unknown command pair"
      {29, "error: Failed: Unable to start pairing client.\n", unsupported},  // by its version
      {35, "adb: unknown command pair\n", unsupported},
      {35, "error: Failed: Wrong password or connection was dropped.\n", AdbError::pair_failed()},
  };
  for (const auto& c : cases) {
    // Replaces the whole response list each time, so the canned answer of the previous case cannot
    // match again.
    tv.edit([&](Json& s) {
      s["adb"]["version"] = c.version;
      s["responses"] = Json::array();
      if (c.pair_stderr) s["responses"].push_back({{"argv", "pair .*"}, {"stderr", *c.pair_stderr}, {"exit", 1}});
    });
    auto r = adb->pair("127.0.0.6", 37001, "482913");
    ASSERT_FALSE(r.has_value()) << c.version;
    EXPECT_EQ(r.error(), c.want) << c.version << " " << c.pair_stderr.value_or("");
  }
  EXPECT_EQ(adb_error_message(unsupported), "wireless debugging: unsupported");
}

TEST(AdbClientVersion, MajorNumberOfTheVersionLine) {
  // The number comes from the line that starts with "Version". The first line also holds a
  // version, 1.0.41, but it must not be taken: alone, as in the third case, it gives no result.
  // Suffixes such as "-debian" do not matter.
  const std::vector<std::pair<std::string, std::optional<unsigned>>> cases = {
      {"Android Debug Bridge version 1.0.41\nVersion 29.0.6-debian\nInstalled as /usr/bin/adb\n", 29},
      {"Android Debug Bridge version 1.0.41\r\nVersion 35.0.2-12147458\r\n", 35},
      {"Android Debug Bridge version 1.0.39\n", std::nullopt},
      {"Version x\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(adb_client_major_version(text), want) << text;
}

TEST_F(AdbExeTest, PairHasADeadlineAndReapsItsChild) {
  // The simulated adb sleeps far longer than the scaled deadline, so only a kill can end this run
  // in time.
  tv.add_response({{"argv", "pair .*"}, {"delay", 30}});
  auto fast = make_adb_exe(tv.adb_path(), quick_options(0.01));
  auto r = fast->pair("127.0.0.6", 37001, "482913");  // 60 s, scaled to 600 ms
  ASSERT_FALSE(r.has_value());
  // The message names the unscaled limit, so its text does not depend on time_scale.
  EXPECT_EQ(adb_error_message(r.error()), "timeout: pair (60 s)");
  // Signal 0 only asks whether the process exists. A child that was killed but not waited for
  // would remain as a zombie and still be found, so a failing call shows that it was reaped too.
  EXPECT_NE(::kill(tv.log().at(0)["pid"].get<int>(), 0), 0);
}

TEST(PairGuid, Rules) {
  // A guid has to start with "adb-", end at a closing bracket and contain neither spaces nor
  // non-ASCII characters. The longest accepted one has 128 characters: the prefix of 4 plus 124
  // passes, plus 125 does not. The prefix by itself is enough.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"Successfully paired to 1.2.3.4:5 [guid=adb-ABC123-xyz._adb-tls-connect._tcp]",
       "adb-ABC123-xyz._adb-tls-connect._tcp"},
      {"Successfully paired [guid=xyz-ABC]", std::nullopt},
      {"Successfully paired [guid=adb-A B]", std::nullopt},
      {"Successfully paired [guid=adb-ABC", std::nullopt},
      {"Successfully paired", std::nullopt},
      {"[guid=adb-]", "adb-"},
      {"[guid=adb]", std::nullopt},
      {"[guid=adb-" + std::string(125, 'x') + "]", std::nullopt},
      {"[guid=adb-" + std::string(124, 'x') + "]", "adb-" + std::string(124, 'x')},
      {"[guid=adb-é]", std::nullopt},
  };
  for (auto& [text, want] : cases) EXPECT_EQ(pair_guid(text), want) << text;
}

// ---- device operations -----------------------------------------------------------------

TEST(InstallTimeout, GrowsOneSecondPerWhole512KiB) {
  EXPECT_EQ(install_timeout(0), 120s);
  EXPECT_EQ(install_timeout(524287), 120s);
  EXPECT_EQ(install_timeout(524288), 121s);
  // 100000000 / 524288 is 190.7; only the 190 whole steps count, so the limit is 120 s + 190 s =
  // 310 s.
  EXPECT_EQ(install_timeout(100000000), 310s);
  // An unknown size falls back to the base time.
  EXPECT_EQ(install_timeout(std::nullopt), 120s);
}

TEST_F(AdbExeTest, InstallCommandLinesAndAnswers) {
  // The installed version 10500 is newer than the 10400 of the file below, so a plain install is a
  // downgrade.
  tv.add_tv("TV1", {{"packages", {{"dev.korumex.iptv", {{"versionCode", 10500}}}}}});
  auto apk = tv.dir() / "app.apk";
  std::ofstream(apk) << R"({"package": "dev.korumex.iptv", "versionCode": 10400})";

  // A refusal by the package manager is not an error of the backend: the call succeeds and hands
  // back adb's text for the caller to judge.
  auto plain = adb->install_apk("TV1", apk, false);
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(*plain, "Performing Streamed Install\nadb: failed to install " + apk.string() +
                        ": Failure [INSTALL_FAILED_VERSION_DOWNGRADE: Downgrade detected: Update version code 10400 is "
                        "older than current 10500]\n");
  // `true` adds -d, which permits the downgrade and leaves 10400 installed. The next install is
  // therefore of an equal version and passes without the flag.
  auto down = adb->install_apk("TV1", apk, true);
  EXPECT_EQ(down.value(), "Performing Streamed Install\nSuccess\n");
  auto again = adb->install_apk_no_downgrade("TV1", apk);
  EXPECT_EQ(again.value(), "Performing Streamed Install\nSuccess\n");
  EXPECT_EQ(tv.argv_log(), (std::vector<Argv>{{"-s", "TV1", "install", "-r", "-t", apk.string()},
                                              {"-s", "TV1", "install", "-r", "-t", "-d", apk.string()},
                                              {"-s", "TV1", "install", "-r", "-t", apk.string()}}));

  // The byte 0xff never occurs in UTF-8. The path is rejected before adb runs, so the log still
  // holds the three earlier commands.
  auto bad = adb->install_apk("TV1", std::filesystem::path("/tmp/\xff.apk"), false);
  EXPECT_EQ(bad.error(), AdbError::io("apk path is not UTF-8"));
  EXPECT_EQ(tv.argv_log().size(), 3u);
}

TEST(ShellRules, Labels) {
  struct Case {
    std::string command, label;
  };
  // A label names a command in a time-out message. Everything from the first pipe on is dropped.
  // For `am start`, `input` and `pm install` only the first two words stay, which leaves typed
  // text and file paths out, while `getprop` or `pm uninstall` keep their argument. A command that
  // is empty or starts with a dash is just called "adb".
  const std::vector<Case> cases = {
      {"dumpsys package dev.korumex.iptv | grep -E 'Package \\[|versionCode|versionName|User 0'",
       "dumpsys package dev.korumex.iptv"},
      {"dumpsys account | grep -E 'Accounts:|Account [{]' | sed -e 's/{.*/{/'", "dumpsys account"},
      {" dumpsys window", "dumpsys window"},
      {"am start -W -a android.intent.action.MAIN -n x/.Y", "am start"},
      {"input keyevent KEYCODE_HOME", "input keyevent"},
      {"input text 'room%s101'", "input text"},
      {"getprop ro.serialno", "getprop ro.serialno"},
      {"cat /sys/class/net/wlan0/address", "cat /sys/class/net/wlan0/address"},
      {"pm install -r /data/local/tmp/a.apk", "pm install"},
      {"pm uninstall dev.korumex.iptv", "pm uninstall dev.korumex.iptv"},
      {"pm trim-caches 999G", "pm trim-caches 999G"},
      {"pm list users", "pm list users"},
      {"-x ls", "adb"},
      {"", "adb"},
      {"Dumpsys x", "Dumpsys x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shell_timeout_label(c.command), c.label) << c.command;
  }
}

TEST_F(AdbExeTest, ShellPassesTheCommandAsOneArgumentAndAnswersUntrimmed) {
  tv.add_tv("TV1", {{"files", {{"/sys/class/net/wlan0/address", "a4:4e:31:0b:22:17\n"}}}});
  auto r = adb->shell_with_timeout("TV1", "cat /sys/class/net/wlan0/address; echo  done", 30s);
  // The line break after "done" is still there, so callers that want a bare value have to trim it
  // themselves.
  EXPECT_EQ(r.value(), "a4:4e:31:0b:22:17\ndone\n");
  // The double space before "done" is still in the argument, so the command was neither split nor
  // rejoined on the way to adb.
  EXPECT_EQ(tv.argv_log().back(), (Argv{"-s", "TV1", "shell", "cat /sys/class/net/wlan0/address; echo  done"}));
  // a shell command's own error is text, not a failure
  EXPECT_EQ(adb->shell_with_timeout("TV1", "cat /nope", 30s).value(), "cat: /nope: No such file or directory\n");
}

TEST_F(AdbExeTest, TimeoutsNameTheCommand) {
  tv.add_tv("TV1");
  tv.edit([](Json& s) { s["adb"]["delay"] = 30; });
  // This backend hides the fixture's. At a scale of 0.01 the limits of 45, 60 and 20 s below end
  // after 450, 600 and 200 ms, well before the simulated delay.
  auto adb = make_adb_exe(tv.adb_path(), quick_options(0.01));
  EXPECT_EQ(adb_error_message(adb->shell_with_timeout("TV1", "dumpsys account | grep x", 45s).error()),
            "timeout: dumpsys account (45 s)");
  // No time-out is passed here, so this also checks the default of 60 s.
  EXPECT_EQ(adb_error_message(adb->uninstall_package("TV1", "dev.korumex.iptv").error()), "timeout: uninstall (60 s)");
  // The typed text must not appear in the message, because it may be something private.
  EXPECT_EQ(adb_error_message(adb->shell_with_timeout("TV1", "input text 'secret'", 20s).error()),
            "timeout: input text (20 s)");
}

TEST_F(AdbExeTest, DeviceErrorsPassThroughEveryOperation) {
  tv.add_tv("OFF1", {{"state", "offline"}});
  tv.add_tv("UNA1", {{"state", "unauthorized"}});
  struct Case {
    std::string serial;
    K kind;
  };
  // Two serials are listed in a bad state and the third is not listed at all. The operations have
  // to agree on the error kind, so callers can handle it the same way for each of them.
  for (auto c : {Case{"OFF1", K::Offline}, Case{"UNA1", K::Unauthorized}, Case{"bogus", K::DeviceNotFound}}) {
    EXPECT_EQ(adb->shell_with_timeout(c.serial, "true", 30s).error().kind, c.kind) << c.serial;
    EXPECT_EQ(adb->get_prop(c.serial, "ro.serialno").error().kind, c.kind) << c.serial;
    EXPECT_EQ(adb->screencap(c.serial).error().kind, c.kind) << c.serial;
    EXPECT_EQ(adb->reboot(c.serial).error().kind, c.kind) << c.serial;
    EXPECT_EQ(adb->uninstall_package(c.serial, "p").error().kind, c.kind) << c.serial;
  }
  EXPECT_EQ(adb_error_message(adb->shell_with_timeout("bogus", "true", 30s).error()), "device  not found");
}

TEST_F(AdbExeTest, EmptySerialNeverReachesAdb) {
  tv.add_tv("TV1");  // adb would act on this one without -s
  auto apk = tv.dir() / "app.apk";
  // The file exists, so the install below can only fail because of its serial.
  std::ofstream(apk) << "x";
  EXPECT_EQ(adb->shell_with_timeout("", "true", 30s).error().kind, K::DeviceNotFound);
  EXPECT_EQ(adb->get_prop("", "ro.serialno").error().kind, K::DeviceNotFound);
  EXPECT_EQ(adb->install_apk("", apk, false).error().kind, K::DeviceNotFound);
  EXPECT_EQ(adb->uninstall_package("", "p").error().kind, K::DeviceNotFound);
  EXPECT_EQ(adb->screencap("").error().kind, K::DeviceNotFound);
  EXPECT_EQ(adb->reboot("").error().kind, K::DeviceNotFound);
  // The empty log shows that the serial is checked before a process starts, not that adb rejected
  // it.
  EXPECT_TRUE(tv.argv_log().empty());
}

TEST_F(AdbExeTest, ScreencapAnswersTheBytesExactly) {
  const std::string png_b64 = "iVBORw0KGgoA/w0KGgr+";  // PNG signature, then \0 \xff \r\n \x1a \n \xfe
  tv.add_tv("TV1", {{"screen_png_b64", png_b64}});
  auto r = adb->screencap("TV1");
  ASSERT_TRUE(r.has_value());
  // The null byte, 0xff and both kinds of line ending are there to expose text handling: a string
  // cut at the null or a converted line break would change the result.
  const std::vector<std::uint8_t> want = {0x89, 'P',  'N',  'G',  '\r', '\n', 0x1a, '\n',
                                          0x00, 0xff, '\r', '\n', 0x1a, '\n', 0xfe};
  EXPECT_EQ(*r, want);
  // exec-out passes the raw output through, while a shell with a terminal could rewrite line
  // endings inside the image.
  EXPECT_EQ(tv.argv_log().back(), (Argv{"-s", "TV1", "exec-out", "screencap", "-p"}));

  // An exit code of 0 with no output would otherwise look like a valid but empty image, so it has
  // to be an error.
  tv.add_response({{"argv", "exec-out screencap -p"}, {"stdout", ""}, {"exit", 0}});
  EXPECT_EQ(adb->screencap("TV1").error(), AdbError::io("no output"));
}

TEST_F(AdbExeTest, RebootRunsOnce) {
  tv.add_tv("TV1");
  EXPECT_TRUE(adb->reboot("TV1").has_value());
  // The TV's own counter is checked along with the log, so the command was not only sent but also
  // took effect once.
  EXPECT_EQ(tv.tv("TV1")["reboots"], 1) << tv.state().dump();
  EXPECT_EQ(tv.argv_log(), (std::vector<Argv>{{"-s", "TV1", "reboot"}}));
}

TEST_F(AdbExeTest, GetPropChecksTheNameBeforeAnyRun) {
  tv.add_tv("TV1", {{"props", {{"ro.product.model", "  Hotel TV 55 \r\n"}}}});
  // Each name breaks the rule in its own way: empty, upper case, space, semicolon, hyphen, command
  // substitution. The name becomes part of a command line for the TV's shell, so such characters
  // must be stopped before any run.
  for (std::string name : {"", "Ro.serialno", "ro.serial no", "ro;id", "ro-x", "ro.x$(id)"})
    EXPECT_EQ(adb->get_prop("TV1", name).error(), AdbError::io("invalid property name")) << name;
  EXPECT_TRUE(tv.argv_log().empty());
  EXPECT_EQ(adb->get_prop("TV1", "ro.product.model").value(), "Hotel TV 55");
  // A property that is not set reads as an empty string, not as an error.
  EXPECT_EQ(adb->get_prop("TV1", "ro.not_set").value(), "");
  EXPECT_EQ(tv.argv_log().front(), (Argv{"-s", "TV1", "shell", "getprop ro.product.model"}));
}

TEST_F(AdbExeTest, ReadDeviceInfo) {
  // The SDK level must fit 32 bits: 4294967295 is kept and 4294967296 becomes 0. Empty or
  // malformed text gives 0 as well, so an odd value does not make the whole read fail.
  const std::vector<std::pair<std::string, std::uint32_t>> sdks = {
      {"33", 33}, {"+33", 33}, {"", 0}, {"33a", 0}, {"4294967295", 4294967295u}, {"4294967296", 0}};
  for (auto& [sdk, want] : sdks) {
    // Removes the TV of the previous case, so that only one has this serial.
    tv.edit([](Json& s) { s["devices"] = Json::array(); });
    // The empty ro.serialno makes the result fall back to the serial adb uses, here the address
    // with its port.
    tv.add_tv("192.168.1.20:5555", {{"props", {{"ro.serialno", ""}, {"ro.build.version.sdk", sdk}}}});
    auto info = adb->read_device_info("192.168.1.20:5555");
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(*info, (DeviceInfo{"192.168.1.20:5555", "Hotel TV 55", "Sunvale", "11", want})) << sdk;
  }
  tv.clear_log();
  // Only the manufacturer query fails. Its error ends the whole read and is returned in place of a
  // half-filled DeviceInfo.
  tv.add_response({{"shell", "getprop ro.product.manufacturer"}, {"stderr", "error: device offline\n"}, {"exit", 1}});
  EXPECT_EQ(adb->read_device_info("192.168.1.20:5555").error().kind, K::Offline);
  EXPECT_EQ(tv.argv_log().size(), 3u);  // the later properties are not read
}
