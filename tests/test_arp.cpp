// The ARP table reader: the kernel table file, the `arp -a` fallback and its
// Windows-format lines.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "survey/arp.hpp"

namespace qelvo {
namespace {

namespace fs = std::filesystem;

// Checks how ARP entries are read from two text formats into a map from IP address to hardware
// address. The line parsers turn one line into a pair or nothing, and the whole-text parsers
// gather the pairs, a later line replacing an earlier one for the same address. read_arp_table
// joins them: it takes the table file if that can be read as UTF-8, and otherwise runs the arp
// command and parses its output. The fixture points both sources at a folder of its own, with a
// shell script in the place of arp.
TEST(ArpALine, Table) {
  // An address needs four decimal parts of 0 to 255 without leading zeros. The second word needs
  // exactly 17 bytes, five of them dashes or colons, and comes out in lower case with colons.
  // No-break and em spaces separate words like ordinary blanks; that row's literal is split
  // because a hex escape would otherwise swallow the digits after it.
  struct Case {
    const char* line;
    // Empty when the line yields no entry, as for headings and "Interface:" lines.
    std::optional<ArpPair> pair;
  } cases[] = {
      {"  192.168.1.1           a4-2B-b0-c1-d2-e3     dynamic   ", ArpPair{"192.168.1.1", "a4:2b:b0:c1:d2:e3"}},
      {"192.168.1.9 aa:bb-cc:dd-ee:ff", ArpPair{"192.168.1.9", "aa:bb:cc:dd:ee:ff"}},
      {"10.0.0.2\xC2\xA0\xE2\x80\x83"
       "00-00-00-00-00-00\tstatic",
       ArpPair{"10.0.0.2", "00:00:00:00:00:00"}},
      {"  224.0.0.22            01-00-5e-00-00-16     static", ArpPair{"224.0.0.22", "01:00:5e:00:00:16"}},
      // Only the exact lowercase dash form is the broadcast entry.
      {"  192.168.1.255         ff-ff-ff-ff-ff-ff     static", std::nullopt},
      {"  192.168.1.255         FF-FF-FF-FF-FF-FF     static", ArpPair{"192.168.1.255", "ff:ff:ff:ff:ff:ff"}},
      {"  192.168.1.255         ff:ff:ff:ff:ff:ff     static", ArpPair{"192.168.1.255", "ff:ff:ff:ff:ff:ff"}},
      // Twelve other characters may be anything.
      {"192.168.1.3 zz-zz-zz-zz-zz-zz", ArpPair{"192.168.1.3", "zz:zz:zz:zz:zz:zz"}},
      {"192.168.001.5 aa-bb-cc-dd-ee-ff", std::nullopt},
      {"192.168.100.1001 aa-bb-cc-dd-ee-ff", std::nullopt},
      {"192.168.1.256 aa-bb-cc-dd-ee-ff", std::nullopt},
      {"192.168.1 aa-bb-cc-dd-ee-ff", std::nullopt},
      {"192.168.1.4 aa-bb-cc-dd-eeaff", std::nullopt},   // four separators
      {"192.168.1.4 aa-bb-cc-dd-ee-f", std::nullopt},    // 16 bytes
      {"192.168.1.4 aa-bb-cc-dd-ee-ff0", std::nullopt},  // 18 bytes
      {"192.168.1.4 aa-bb-cc-dd-e-e-f", std::nullopt},   // six separators
      {"Interface: 192.168.1.37 --- 0x7", std::nullopt},
      {"  Internet Address      Physical Address      Type", std::nullopt},
      {"192.168.1.4", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_arp_a_line(c.line), c.pair) << c.line;
}

TEST(ArpA, WholeOutputLaterLineWinsKeysByText) {
  const char* out =
      "\r\n"
      "Interface: 192.168.1.37 --- 0x7\r\n"
      "  Internet Address      Physical Address      Type\r\n"
      "  192.168.1.10          a4-2b-b0-c1-d2-e3     dynamic   \r\n"
      "  192.168.1.9           11-22-33-44-55-66     dynamic   \r\n"
      "  192.168.1.255         ff-ff-ff-ff-ff-ff     static    \r\n"
      "\r\n"
      "Interface: 10.0.0.5 --- 0x9\r\n"
      "  Internet Address      Physical Address      Type\r\n"
      "  192.168.1.10          de-ad-be-ef-00-01     dynamic   \r\n";
  ArpMap m = parse_arp_a(out);
  EXPECT_EQ(m, (ArpMap{{"192.168.1.10", "de:ad:be:ef:00:01"}, {"192.168.1.9", "11:22:33:44:55:66"}}));
  // The keys are strings: after the shared "192.168.1." the character '1' sorts before '9'.
  EXPECT_EQ(m.begin()->first, "192.168.1.10") << "byte order, not numeric order";
}

TEST(ProcArp, Table) {
  EXPECT_EQ(parse_proc_arp_line("192.168.1.1      0x1         0x2         A4:2B:B0:C1:D2:E3     *        eth0"),
            (ArpPair{"192.168.1.1", "a4:2b:b0:c1:d2:e3"}));
  // An entry the kernel has not resolved gives nothing, whereas the `arp -a` parser keeps an
  // address of zeros.
  EXPECT_EQ(parse_proc_arp_line("192.168.1.7 0x1 0x0 00:00:00:00:00:00 * eth0"), std::nullopt);
  // Unlike the `arp -a` parser, this one checks neither the shape of the IP nor the length of the
  // hardware address, and it leaves dashes alone; only the case changes.
  EXPECT_EQ(parse_proc_arp_line("fe80::1 0x1 0x2 AB-CD"), (ArpPair{"fe80::1", "ab-cd"})) << "taken as it stands";
  EXPECT_EQ(parse_proc_arp_line("192.168.1.1 0x1 0x2"), std::nullopt);

  // Split at blanks, the heading has more than four words, enough to look like an entry, so it has
  // to be left out explicitly.
  const char* header = "IP address       HW type     Flags       HW address            Mask     Device\n";
  EXPECT_TRUE(parse_proc_arp(header).empty());
  const std::string table = std::string(header) +
                            "192.168.1.20     0x1         0x2         aa:bb:cc:dd:ee:01     *        eth0\n"
                            "192.168.1.21     0x1         0x0         00:00:00:00:00:00     *        eth0\n"
                            "192.168.1.20     0x1         0x2         AA:BB:CC:DD:EE:02     *        wlan0\r\n";
  // The wlan0 line comes last and replaces the eth0 one for the same IP.
  EXPECT_EQ(parse_proc_arp(table), (ArpMap{{"192.168.1.20", "aa:bb:cc:dd:ee:02"}}));
}

class ArpSourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time out of each other's
    // folder.
    dir_ = fs::temp_directory_path() / ("qelvo-arp-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // An earlier process with the same id may have left files, and an old "ran" marker would
    // falsify arp_ran.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string write(const std::string& name, const std::string& text, bool executable = false) {
    auto p = dir_ / name;
    // The temporary stream closes at the end of this statement. Linux refuses to execute a file
    // that is still open for writing, so the script must be closed before it is used.
    std::ofstream(p, std::ios::binary) << text;
    if (executable) fs::permissions(p, fs::perms::owner_all);
    return p.string();
  }
  // A stand-in `arp` that notes that it ran, prints `body`'s output and ends with `code`.
  ArpSources fake_arp(const std::string& body, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    ArpSources s;
    // Absent by default, which forces the fallback; a test that wants a table sets this field
    // afterwards.
    s.table_file = (dir_ / "no-such-table").string();
    // The marker is touched before the body runs, so it exists even when the body fails or hangs.
    s.arp_command = {write("arp", "#!/bin/sh\ntouch '" + (dir_ / "ran").string() + "'\n" + body, true), "-a"};
    s.arp_timeout = timeout;
    return s;
  }
  bool arp_ran() const { return fs::exists(dir_ / "ran"); }

  fs::path dir_;
};

TEST_F(ArpSourcesTest, TableFileWinsEvenWhenEmpty) {
  // The script would deliver an entry, so an empty map shows that its output was not used.
  auto s = fake_arp("echo '192.168.1.1 aa-bb-cc-dd-ee-ff dynamic'\n");
  s.table_file = write("table", "IP address       HW type     Flags       HW address            Mask     Device\n");
  EXPECT_TRUE(read_arp_table(s).empty());
  EXPECT_FALSE(arp_ran());
}

TEST_F(ArpSourcesTest, FallsBackToArpWhenTheTableIsMissingOrNotUtf8) {
  // The second address has 17 bytes as printed and would pass the length check raw; it drops out
  // only because decoding replaces the invalid bytes with longer ones. The 300000 bytes on stderr
  // exceed the usual 64 KiB pipe buffer, so a reader that ignored stderr would wait forever.
  const std::string body =
      "printf 'Interface: 192.168.1.37 --- 0x7\\r\\n  192.168.1.1   A4-2B-B0-C1-D2-E3   dynamic\\r\\n'\n"
      "printf '  192.168.1.2   \\377\\377-aa-bb-cc-dd-ee   dynamic\\r\\n'\n"  // invalid bytes change the length
      "head -c 300000 /dev/zero >&2\n"                                        // a full stderr pipe must not stall it
      "exit 3\n";
  auto s = fake_arp(body);
  EXPECT_EQ(read_arp_table(s), (ArpMap{{"192.168.1.1", "a4:2b:b0:c1:d2:e3"}})) << "exit code ignored";
  EXPECT_TRUE(arp_ran());

  // Without this the marker of the first run would satisfy the second check.
  fs::remove(dir_ / "ran");
  s.table_file = write("table", "header\n192.168.1.9 0x1 0x2 \xFF\xFE:00:00:00:00:01 * eth0\n");
  // This address is only in the script's output, so one bad line discards the whole table file.
  EXPECT_EQ(read_arp_table(s).count("192.168.1.1"), 1u);
  EXPECT_TRUE(arp_ran());
}

TEST_F(ArpSourcesTest, MissingOrHungArpGivesAnEmptyMap) {
  // Both sources are replaced, so the machine's own ARP table cannot leak into the result.
  ArpSources missing;
  missing.table_file = (dir_ / "no-such-table").string();
  missing.arp_command = {(dir_ / "no-such-arp").string(), "-a"};
  EXPECT_TRUE(read_arp_table(missing).empty());

  // Prints one entry, then never ends: it is killed at the time-out.
  auto hung = fake_arp("echo '192.168.1.1 aa-bb-cc-dd-ee-ff dynamic'\nexec sleep 60\n", std::chrono::milliseconds(300));
  // The entry printed before the time-out is dropped along with the rest.
  EXPECT_TRUE(read_arp_table(hung).empty());
  EXPECT_TRUE(arp_ran());
}

}  // namespace
}  // namespace qelvo
