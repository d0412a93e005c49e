// Reading mDNS packets from the LAN, including hostile ones.
#include <gtest/gtest.h>

#include <random>

#include "net/mdns/dns_message.hpp"

namespace qelvo::mdns {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v >> 8));
  b.push_back(static_cast<std::uint8_t>(v));
}
void put_name(Bytes& b, std::initializer_list<std::string_view> labels) {
  for (auto l : labels) {
    b.push_back(static_cast<std::uint8_t>(l.size()));
    b.insert(b.end(), l.begin(), l.end());
  }
  b.push_back(0);
}
Bytes response_header(unsigned answers, unsigned questions = 0) {
  Bytes b;
  put16(b, 0);
  put16(b, 0x8400);
  put16(b, questions);
  put16(b, answers);
  put16(b, 0);
  put16(b, 0);
  return b;
}
void put_rr_head(Bytes& b, unsigned type, unsigned rdlen, unsigned cls = 0x8001, std::uint32_t ttl = 120) {
  put16(b, type);
  put16(b, cls);
  put16(b, ttl >> 16);
  put16(b, ttl & 0xFFFF);
  put16(b, rdlen);
}

// A typical answer: PTR for the type, SRV and TXT for the instance, A for the host,
// with the names compressed the way responders write them.
Bytes typical_response() {
  Bytes b = response_header(4);
  const std::size_t type_at = b.size();
  put_name(b, {"_adb-tls-connect", "_tcp", "local"});
  put_rr_head(b, 12, 0, 1);
  const std::size_t rdlen_at = b.size() - 2;
  const std::size_t inst_at = b.size();
  b.push_back(9);
  for (char c : std::string_view("adb-TV-01")) b.push_back(static_cast<std::uint8_t>(c));
  b.push_back(0xC0);
  b.push_back(static_cast<std::uint8_t>(type_at));
  b[rdlen_at + 1] = static_cast<std::uint8_t>(b.size() - inst_at);
  // SRV
  b.push_back(0xC0);
  b.push_back(static_cast<std::uint8_t>(inst_at));
  put_rr_head(b, 33, 6 + 7 + 2);
  put16(b, 0);
  put16(b, 0);
  put16(b, 37145);
  const std::size_t host_at = b.size();
  b.push_back(6);
  for (char c : std::string_view("tv-one")) b.push_back(static_cast<std::uint8_t>(c));
  b.push_back(0xC0);
  b.push_back(static_cast<std::uint8_t>(type_at + 22));  // "local"
  // TXT
  b.push_back(0xC0);
  b.push_back(static_cast<std::uint8_t>(inst_at));
  put_rr_head(b, 16, 1 + 3 + 1 + 2 + 1 + 0);
  b.push_back(3);
  b.insert(b.end(), {'v', '=', '1'});
  b.push_back(2);
  b.insert(b.end(), {'f', 'n'});
  b.push_back(0);
  // A
  b.push_back(0xC0);
  b.push_back(static_cast<std::uint8_t>(host_at));
  put_rr_head(b, 1, 4);
  b.insert(b.end(), {10, 77, 0, 2});
  return b;
}

TEST(MdnsPackets, ReadsCompressedResponse) {
  auto msg = parse_message(typical_response());
  ASSERT_TRUE(msg);
  EXPECT_TRUE(msg->response);
  ASSERT_EQ(msg->records.size(), 4u);
  EXPECT_EQ(msg->records[0].name, "_adb-tls-connect._tcp.local.");
  EXPECT_EQ(std::get<std::string>(msg->records[0].data), "adb-TV-01._adb-tls-connect._tcp.local.");
  EXPECT_FALSE(msg->records[0].cache_flush);
  auto srv = std::get<SrvData>(msg->records[1].data);
  EXPECT_EQ(srv.port, 37145);
  EXPECT_EQ(srv.target, "tv-one.local.");
  EXPECT_TRUE(msg->records[1].cache_flush);
  EXPECT_EQ(msg->records[1].rrclass, 1);
  EXPECT_EQ(std::get<TxtData>(msg->records[2].data), (TxtData{{"v", "1"}, {"fn", std::nullopt}}));
  EXPECT_EQ(msg->records[3].name, "tv-one.local.");
  EXPECT_EQ(std::get<Ipv4>(msg->records[3].data), (Ipv4{10, 77, 0, 2}));
}

TEST(MdnsPackets, HostileNamesAreRefused) {
  struct Case {
    const char* what;
    Bytes name_bytes;  // placed at offset 12
  } cases[] = {
      {"pointer to itself", {0xC0, 12}},
      {"pointer forward", {0xC0, 14, 0}},
      {"pointer loop through a label", {3, 'a', 'b', 'c', 0xC0, 12}},
      {"pointer past the end", {0xC0, 0xFF}},
      {"pointer cut in half", {0xC0}},
      {"label past the end", {10, 'a', 'b'}},
      {"no terminating zero", {1, 'a'}},
      {"reserved label kind 0x40", {0x41, 'a', 0}},
      {"reserved label kind 0x80", {0x81, 'a', 0}},
  };
  for (const auto& c : cases) {
    Bytes b(12, 0);
    b.insert(b.end(), c.name_bytes.begin(), c.name_bytes.end());
    std::size_t at = 12;
    EXPECT_FALSE(read_name(b, at)) << c.what;
  }
  // A name longer than 255 bytes: five labels of 63.
  Bytes b(12, 0);
  for (int i = 0; i < 5; ++i) {
    b.push_back(63);
    b.insert(b.end(), 63, 'x');
  }
  b.push_back(0);
  std::size_t at = 12;
  EXPECT_FALSE(read_name(b, at));
  // Four labels of 63 (with the lengths and the zero: 257 bytes) are too long as well; 3 x 63 + 61 fits.
  Bytes ok(12, 0);
  for (int i = 0; i < 3; ++i) {
    ok.push_back(63);
    ok.insert(ok.end(), 63, 'x');
  }
  ok.push_back(61);
  ok.insert(ok.end(), 61, 'y');
  ok.push_back(0);
  at = 12;
  EXPECT_TRUE(read_name(ok, at));
  EXPECT_EQ(at, ok.size());
}

TEST(MdnsPackets, BadRecordsAreDropped) {
  Bytes good = typical_response();
  // Truncated: cut inside the last record's address; the records before it stay.
  {
    Bytes cut(good.begin(), good.end() - 2);
    auto msg = parse_message(cut);
    ASSERT_TRUE(msg);
    EXPECT_EQ(msg->records.size(), 3u);
  }
  // Every prefix parses without reading past its end.
  for (std::size_t n = 0; n < good.size(); ++n) {
    Bytes prefix(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n));
    auto msg = parse_message(prefix);
    if (n < 12) {
      EXPECT_FALSE(msg);
    }
    if (msg) {
      EXPECT_LT(msg->records.size(), 4u);
    }
  }
  struct Case {
    const char* what;
    unsigned type;
    Bytes rdata;
  } cases[] = {
      {"A of 3 bytes", 1, {10, 0, 0}},
      {"A of 5 bytes", 1, {10, 0, 0, 1, 2}},
      {"AAAA of 4 bytes", 28, {0, 0, 0, 1}},
      {"SRV too short", 33, {0, 0, 0, 0, 0x91}},
      {"SRV target running out of its data", 33, {0, 0, 0, 0, 0x91, 0x19, 5, 'a', 'b'}},
      {"PTR pointing at itself", 12, {0xC0, 12 + 2 + 10}},
      {"TXT string longer than the data", 16, {5, 'a', 'b'}},
  };
  for (const auto& c : cases) {
    Bytes b = response_header(2);
    b.push_back(0);  // root name
    put_rr_head(b, c.type, static_cast<unsigned>(c.rdata.size()));
    b.insert(b.end(), c.rdata.begin(), c.rdata.end());
    b.push_back(0);
    put_rr_head(b, 1, 4);
    b.insert(b.end(), {192, 168, 1, 7});
    auto msg = parse_message(b);
    ASSERT_TRUE(msg) << c.what;
    ASSERT_EQ(msg->records.size(), 1u) << c.what;  // the bad one skipped, the next one read
    EXPECT_EQ(std::get<Ipv4>(msg->records[0].data), (Ipv4{192, 168, 1, 7})) << c.what;
  }
  // A record claiming more data than the packet holds ends the message.
  Bytes b = response_header(2);
  b.push_back(0);
  put_rr_head(b, 1, 400);
  b.insert(b.end(), {1, 2, 3, 4});
  auto msg = parse_message(b);
  ASSERT_TRUE(msg);
  EXPECT_TRUE(msg->records.empty());
  // A bad question spoils the message; so do a non-zero opcode or rcode.
  Bytes q = response_header(0, 1);
  q.insert(q.end(), {0xC0, 12});
  EXPECT_FALSE(parse_message(q));
  Bytes op = response_header(0);
  op[2] = 0x84 | 0x08;
  EXPECT_FALSE(parse_message(op));
}

TEST(MdnsPackets, RandomDamageNeverReadsOutOfBounds) {
  std::mt19937 rng(20240611);
  const Bytes good = typical_response();
  for (int round = 0; round < 20000; ++round) {
    Bytes b = good;
    int flips = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < flips; ++i) b[rng() % b.size()] = static_cast<std::uint8_t>(rng());
    if (rng() % 4 == 0) b.resize(rng() % b.size());
    // Copy into an exact-size heap block so an overrun would be caught by a checker.
    auto heap = std::make_unique<std::uint8_t[]>(b.size() + 1);
    std::copy(b.begin(), b.end(), heap.get());
    auto msg = parse_message(std::span<const std::uint8_t>(heap.get(), b.size()));
    if (msg) {
      for (const auto& rr : msg->records) EXPECT_LE(rr.name.size(), 255u);
    }
  }
}

TEST(MdnsPackets, QueriesAreWellFormed) {
  auto q = build_query({{"_googlecast._tcp.local.", RecordType::Ptr},
                        {"tv.local", RecordType::A},
                        {std::string(64, 'x') + ".local.", RecordType::A}});
  ASSERT_GE(q.size(), 12u);
  EXPECT_EQ(q[5], 2);  // the 64-byte label is left out
  auto msg = parse_message(q);
  ASSERT_TRUE(msg);
  EXPECT_FALSE(msg->response);
  EXPECT_TRUE(same_name("TV.Local.", "tv.local."));
  EXPECT_FALSE(same_name("tv.local", "tv.local."));
  EXPECT_EQ(with_trailing_dot("a.local"), "a.local.");
}

}  // namespace
}  // namespace qelvo::mdns
