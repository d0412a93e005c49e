// Reading helpers for device output: white space, characters, lines, numbers.
#include <gtest/gtest.h>

#include "util/text.hpp"

namespace qelvo {
namespace {

TEST(Text, WhiteSpaceIsExactlyTheUnicodeProperty) {
  const char32_t white[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                            0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                            0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (char32_t c : white) EXPECT_TRUE(is_unicode_white_space(c)) << std::hex << static_cast<unsigned>(c);
  std::size_t count = 0;
  for (char32_t c = 0; c < 0x110000; ++c) count += is_unicode_white_space(c) ? 1 : 0;
  EXPECT_EQ(count, 25u);
  // Not White_Space although some libraries treat them as spaces.
  for (char32_t c : {0x1Cu, 0x1Fu, 0x180Eu, 0x200Bu, 0xFEFFu}) EXPECT_FALSE(is_unicode_white_space(c));
}

TEST(Text, TrimsUnicodeWhiteSpaceAtTheEndsOnly) {
  struct Case {
    std::string_view in, both, start, end;
  } cases[] = {
      {"", "", "", ""},
      {" \t\r\n ", "", "", ""},
      {"\n  abc  \r\n", "abc", "abc  \r\n", "\n  abc"},
      {"\u00a0x y\u3000", "x y", "x y\u3000", "\u00a0x y"},
      {"\u2028\u0085a\u202f", "a", "a\u202f", "\u2028\u0085a"},
      {"\u200bzero width\u200b", "\u200bzero width\u200b", "\u200bzero width\u200b", "\u200bzero width\u200b"},
      {"\xff \xff", "\xff \xff", "\xff \xff", "\xff \xff"},  // malformed bytes are kept
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.in), c.both) << c.in;
    EXPECT_EQ(trim_start(c.in), c.start) << c.in;
    EXPECT_EQ(trim_end(c.in), c.end) << c.in;
  }
}

TEST(Text, CutsByCharactersNeverSplittingOne) {
  std::string ascii(301, 'a');
  EXPECT_EQ(cut_chars(ascii, 300).size(), 300u);
  std::string two_byte;
  for (int i = 0; i < 300; ++i) two_byte += "\u00e9";
  EXPECT_EQ(char_count(two_byte), 300u);
  EXPECT_EQ(cut_chars(two_byte, 300), two_byte);
  EXPECT_EQ(cut_chars(two_byte + "x", 300), two_byte);
  EXPECT_EQ(cut_chars("a\U0001F600b", 2), "a\U0001F600");
  EXPECT_EQ(cut_chars("ab", 5), "ab");
  EXPECT_EQ(cut_chars("\xe2\x82z", 1), "\xe2\x82");  // a broken sequence counts as one character
  EXPECT_EQ(cut_chars("\xff\xfez", 2), "\xff\xfe");
  EXPECT_EQ(utf8_lossy(std::string_view("a\xe2\x82z\xff\xed\xa0\x80")), "a\ufffdz\ufffd\ufffd\ufffd\ufffd");
  EXPECT_EQ(trim_and_cut("\n  " + ascii + "  \n", 300), std::string(300, 'a'));
}

TEST(Text, CutsByBytesNeverSplittingOne) {
  EXPECT_EQ(cut_bytes("abc", 2), "ab");
  EXPECT_EQ(cut_bytes("abc", 9), "abc");
  EXPECT_EQ(cut_bytes("a\u00e9", 2), "a");
  EXPECT_EQ(cut_bytes("a\u00e9", 3), "a\u00e9");
  EXPECT_EQ(cut_bytes("\U0001F600", 3), "");
  EXPECT_EQ(cut_bytes("\xff\xffx", 2), "\xff\xff");  // a malformed byte is a character of its own
}

// What a shown name may hold: no controls, no reordering marks, valid UTF-8, a bounded length
// that counts the replacement characters.
TEST(Text, SanitizesDisplayText) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view in;
    std::size_t max;
    std::string_view out;
  } cases[] = {
      {"Lobby TV", 64, "Lobby TV"},
      {"Room\r\n12\x1b[31m\a\0!"sv, 64, "Room12[31m!"},
      {"tab\there\x7f\u0085\u009f", 64, "tabhere"},
      {"abc\u202Eevil\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069", 64, "abcevil"},
      {"\u200Fkeeps other marks\u2069", 64, "\u200Fkeeps other marks"},
      {"\xff\xfeTV", 64, "\ufffd\ufffdTV"},
      {"\xff\xff\xff", 7, "\ufffd\ufffd"},  // three bytes each: the third does not fit
      {"Caf\u00e9", 4, "Caf"},
      {"\u202E\u202E\u202Eab", 2, "ab"},  // dropped characters take no room
      {"", 10, ""},
      {"abc", 0, ""},
      {"a\xff"
       "b\xe2\x82",
       64, "a\ufffdb\ufffd"},  // a cut-off sequence is one U+FFFD
  };
  for (const auto& c : cases) {
    const std::string in(c.in);
    EXPECT_EQ(sanitize_display_text(in, c.max), c.out) << in;
    EXPECT_LE(sanitize_display_text(in, c.max).size(), c.max);
    EXPECT_TRUE(is_valid_utf8(sanitize_display_text(in, c.max)));
  }
  const std::string huge(100000, '\xff');
  EXPECT_EQ(sanitize_display_text(huge, 255).size(), 255u);
  // Dropped characters do not count, and a long text is not read past the cut.
  std::string flood(10 * 1024 * 1024, '\x1b');
  flood += "end";
  EXPECT_EQ(sanitize_display_text(flood, 16), "end");
}

TEST(Text, SplitsLinesAtLineFeeds) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(split_lines(""), V{});
  EXPECT_EQ(split_lines("a"), V{"a"});
  EXPECT_EQ(split_lines("a\n"), V{"a"});
  EXPECT_EQ(split_lines("a\r\nb\r\n"), (V{"a", "b"}));
  EXPECT_EQ(split_lines("\n\nx"), (V{"", "", "x"}));
  EXPECT_EQ(split_lines("a\r\r\nb\rc"), (V{"a\r", "b\rc"}));  // only the CR right before LF belongs to the break
  EXPECT_EQ(split_lines("a\n\n"), (V{"a", ""}));
}

TEST(Text, SplitsWordsAtAnyWhiteSpace) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(split_words(""), V{});
  EXPECT_EQ(split_words("   "), V{});
  EXPECT_EQ(split_words("/dev/block/dm-5  11888848\t3517108\u00a08240668  30% /data"),
            (V{"/dev/block/dm-5", "11888848", "3517108", "8240668", "30%", "/data"}));
}

TEST(Text, ReadsUnsignedDecimalsStrictly) {
  EXPECT_EQ(parse_unsigned<std::uint32_t>("0"), 0u);
  EXPECT_EQ(parse_unsigned<std::uint32_t>("+12"), 12u);
  EXPECT_EQ(parse_unsigned<std::uint32_t>("007"), 7u);
  EXPECT_EQ(parse_unsigned<std::uint32_t>("4294967295"), 4294967295u);
  EXPECT_EQ(parse_unsigned<std::uint64_t>("18446744073709551615"), 18446744073709551615ull);
  for (std::string_view bad : {"", "+", "-1", "++1", " 1", "1 ", "1a", "0x10", "4294967296", "1.0", "\u0661"})
    EXPECT_EQ(parse_unsigned<std::uint32_t>(bad), std::nullopt) << bad;
  EXPECT_EQ(parse_unsigned<std::uint64_t>("18446744073709551616"), std::nullopt);
}

}  // namespace
}  // namespace qelvo
