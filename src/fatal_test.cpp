/*
 * Compares quoteAlertText with a table: quotes, backslashes, control characters and invalid bytes
 * come out escaped, while Cyrillic and emoji stay readable.
 */
#include "fatal.h"

#include <gtest/gtest.h>

namespace {

TEST(AlertQuoting, Table) {
  // The NUL case gives its length, 5, because a bare literal would be cut at the NUL.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\b", "\"a\\\\b\""},
      {"\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
      {std::string("nul\0x", 5), "\"nul\\x00x\""},
      {"\x1b[0m\x7f", "\"\\x1b[0m\\x7f\""},
      {"Повреждён установщик: ошибка", "\"Повреждён установщик: ошибка\""},
      {"bad \xff\xfe byte", "\"bad \\xff\\xfe byte\""},
      {"cut \xd0", "\"cut \\xd0\""},
      {"\xc2\x85 nel", "\"\\u0085 nel\""},
      {"line\xe2\x80\xa8sep", "\"line\\u2028sep\""},
      {"\xf3\xa0\x80\x81 tag", "\"\\U000e0001 tag\""},
      {"emoji \xf0\x9f\x98\x80", "\"emoji \xf0\x9f\x98\x80\""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(quoteAlertText(in), want) << in;
}

}  // namespace
