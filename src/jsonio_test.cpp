#include "jsonio.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonWriter, Numbers) {
  const std::pair<double, const char*> cases[] = {
      {3, "3"},         {-1, "-1"},       {37.5, "37.5"},        {1e21, "1e+21"},
      {1e20, "100000000000000000000"},   {1.5e-7, "1.5e-7"},   {0.000001, "0.000001"},
      {0, "0"},         {-0.25, "-0.25"}, {123456789.125, "123456789.125"},
  };
  for (auto [v, want] : cases) EXPECT_EQ(formatJsonNumber(v), want) << v;
}

TEST(JsonWriter, StylesAndEscapes) {
  Json v = Json::parse(R"({"b":"<a&b>","a":[1,2.0,{}],"c":{"z":null,"y":[]},"d":"кот\n\u2028\u0001"})");
  EXPECT_EQ(writeJson(v), R"({"b":"<a&b>","a":[1,2,{}],"c":{"z":null,"y":[]},"d":"кот\n\u2028\u0001"})");
  JsonStyle file{2, true, true, false};
  EXPECT_EQ(writeJson(v, file),
            "{\n  \"a\": [\n    1,\n    2,\n    {}\n  ],\n  \"b\": \"\\u003ca\\u0026b\\u003e\",\n"
            "  \"c\": {\n    \"y\": [],\n    \"z\": null\n  },\n  \"d\": \"кот\\n\\u2028\\u0001\"\n}");
  JsonStyle withNewline{2, true, false, true};
  std::string out = writeJson(Json::object({{"k", "<>&"}}), withNewline);
  EXPECT_EQ(out, "{\n  \"k\": \"<>&\"\n}\n");
}

TEST(JsonReader, LenientUtf8KeepsTheDocument) {
  std::string bad = "{\"name\":\"a\xff" "b\",\"other\":1}";
  EXPECT_TRUE(parseJson(bad).err);
  Result<Json> r = parseJson(sanitizeUtf8(bad));
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.value["name"], "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(r.value["other"], 1);
}

TEST(JsonReader, FirstValue) {
  Result<Json> r = parseFirstJsonValue("{\"a\":1} tail");
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.value["a"], 1);
  EXPECT_TRUE(parseJson("{\"a\":1} tail").err);
  EXPECT_TRUE(parseFirstJsonValue("{\"a\":").err);
}

}  // namespace

namespace {

// The JSON grammar allows any \u escape, paired or not; a lone surrogate
// reads as U+FFFD, as lenient decoders do, and everything else as it is.
TEST(JsonReader, LoneSurrogatesReadAsReplacement) {
  const std::pair<std::string, std::string> cases[] = {
      {R"("\ud83d")", "\xEF\xBF\xBD"},
      {R"("\uDE00")", "\xEF\xBF\xBD"},
      {R"("a\ud83d\ude00b")", "a\xF0\x9F\x98\x80" "b"},
      {R"("\ud83d\ud83d\ude00")", "\xEF\xBF\xBD\xF0\x9F\x98\x80"},
      {R"("\ud83dx")", "\xEF\xBF\xBDx"},
      {R"("\ud83d\n")", "\xEF\xBF\xBD\n"},
      {R"("\\ud83d")", "\\ud83d"},
      {R"("\\\ud83d")", "\\\xEF\xBF\xBD"},
      {R"("\u00e9\u0000")", std::string("\xC3\xA9\0", 3)},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    Result<Json> whole = parseJson(text);
    ASSERT_FALSE(whole.err) << whole.err.text();
    EXPECT_EQ(whole.value, want);
    Result<Json> first = parseFirstJsonValue("[" + text + "] tail");
    ASSERT_FALSE(first.err) << first.err.text();
    EXPECT_EQ(first.value[0], want);
    // As a key too.
    Result<Json> key = parseJson("{" + text + ":1}");
    ASSERT_FALSE(key.err) << key.err.text();
    EXPECT_EQ(key.value.begin().key(), want);
  }
  // Still malformed: a short escape.
  EXPECT_TRUE(parseJson(R"("\ud83")").err);
  EXPECT_TRUE(parseJson(R"("\ud83d\u12")").err);
}

}  // namespace
