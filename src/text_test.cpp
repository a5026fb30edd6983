#include "text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(Text, LastLineAndTail) {
  const std::pair<std::string, std::string> lines[] = {
      {"", ""},
      {"one", "one"},
      {"a\nb\n", "b"},
      {"  a\n  last words  \n\n  ", "last words"},
      {"x\r\ny\r\n", "y"},
  };
  for (const auto& [in, want] : lines) EXPECT_EQ(lastLine(in), want) << in;
  EXPECT_EQ(tail("abcdef", 4), "cdef");
  EXPECT_EQ(tail("abc", 4), "abc");
  EXPECT_EQ(tail(std::string(10000, 'x') + "end", 4000).size(), 4000u);
}

TEST(Text, TrimAndSplit) {
  EXPECT_EQ(trimSpace(" \t\r\n x y \v\f"), "x y");
  EXPECT_EQ(trimSpace(" \n "), "");
  EXPECT_EQ(splitLines("a\nb"), (std::vector<std::string_view>{"a", "b"}));
  EXPECT_EQ(splitLines("a\n"), (std::vector<std::string_view>{"a", ""}));
  EXPECT_EQ(splitLines(""), (std::vector<std::string_view>{""}));
}

// Only shortest-form sequences of scalar values decode.
TEST(Text, DecodeUtf8) {
  struct Case {
    std::string bytes;
    size_t len;
    char32_t cp;
  } cases[] = {
      {"A", 1, U'A'},
      {"\xD0\xAF", 2, U'Я'},
      {"\xE2\x82\xAC", 3, U'€'},
      {"\xF0\x9F\x98\x80", 4, U'😀'},
      {"\xF4\x8F\xBF\xBF", 4, char32_t(0x10FFFF)},
      {"\xC0\xAF", 0, 0},          // overlong "/"
      {"\xE0\x80\xAF", 0, 0},      // overlong, three bytes
      {"\xED\xA0\xBD", 0, 0},      // a surrogate
      {"\xF4\x90\x80\x80", 0, 0},  // past U+10FFFF
      {"\xE2\x82", 0, 0},          // cut short
      {"\x80", 0, 0},              // a continuation byte alone
      {"\xD0"
       "A",
       0, 0},  // a lead byte before ASCII
  };
  for (const auto& c : cases) {
    char32_t cp = 0;
    EXPECT_EQ(decodeUtf8(c.bytes, 0, cp), c.len) << c.bytes;
    if (c.len) {
      EXPECT_EQ(cp, c.cp) << c.bytes;
    }
  }
}

// A sequence cut at the end waits for its other bytes; anything else goes.
TEST(Text, WholeUtf8Length) {
  const std::pair<std::string, size_t> cases[] = {
      {"", 0},
      {"abc", 3},
      {"\xD0\xAF", 2},              // Я whole
      {"a\xD0", 1},                 // Я's first byte
      {"\xE2\x82\xAC", 3},          // € whole
      {"a\xE2", 1},                 // € cut after one byte
      {"a\xE2\x82", 1},             // and after two
      {"\xF0\x9F\x98\x80", 4},      // 😀 whole
      {"\xD0\xAF\xF0\x9F\x98", 2},  // 😀 cut after three
      {"a\x80\x80\x80", 4},         // continuation bytes without a lead
      {"a\xFF", 2},                 // a byte no sequence starts with
      {"\xD0\xAF\x80", 3},          // one continuation byte too many
  };
  for (const auto& [bytes, want] : cases) {
    EXPECT_EQ(wholeUtf8Length(bytes), want) << testing::PrintToString(bytes);
  }
}

// RFC 4648's test vectors, and every byte value.
TEST(Base64, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff\xfe", 3), "AP/+"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(base64(in), want) << in;
  std::string all;
  for (int i = 0; i < 256; i++) all += char(i);
  std::string enc = base64(all);
  EXPECT_EQ(enc.size(), 344u);
  EXPECT_EQ(enc.substr(0, 8), "AAECAwQF");
  EXPECT_EQ(enc.substr(enc.size() - 8), "/P3+/w==");
}

TEST(EqualConstantTime, Table) {
  EXPECT_TRUE(equalConstantTime("", ""));
  EXPECT_TRUE(equalConstantTime("token", "token"));
  EXPECT_FALSE(equalConstantTime("token", "tokeN"));
  EXPECT_FALSE(equalConstantTime("token", "toke"));
  EXPECT_FALSE(equalConstantTime("Token", "token"));
  EXPECT_FALSE(equalConstantTime(std::string("a\0", 2), "a"));
}

}  // namespace
