#include "jsonio.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

TEST(JsonWriter, Numbers) {
  const std::pair<double, const char*> cases[] = {
      {3, "3"},
      {-1, "-1"},
      {37.5, "37.5"},
      {1e21, "1e+21"},
      {1e20, "100000000000000000000"},
      {1.5e-7, "1.5e-7"},
      {0.000001, "0.000001"},
      {0, "0"},
      {-0.25, "-0.25"},
      {123456789.125, "123456789.125"},
      // Past 2^53 a whole number is its shortest digits padded with zeros,
      // not the exact value of the double.
      {1234567890123456789.0, "1234567890123456800"},
      {12345678901234567890.0, "12345678901234567000"},
      {-1234567890123456789.0, "-1234567890123456800"},
      {9007199254740993.0, "9007199254740992"},
      {1e20 + 65536, "100000000000000070000"},
      {4611686018427387904.0, "4611686018427388000"},
  };
  for (auto [v, want] : cases) EXPECT_EQ(formatJsonNumber(v), want) << v;
}

// A number read as a fraction or with an exponent is a double and comes back
// in its shortest form; one read as a whole number that fits in 64 bits comes
// back exactly as it was.
TEST(JsonWriter, NumbersOfADocument) {
  Result<Json> doc = parseJson(
      R"([1234567890123456789, 1.2345678901234567e18, 12345678901234567890.0, -9007199254740993, 2.5e20])");
  ASSERT_FALSE(doc.err) << doc.err.text();
  EXPECT_EQ(writeJson(doc.value),
            "[1234567890123456789,1234567890123456800,12345678901234567000,-9007199254740993,"
            "250000000000000000000]");
}

TEST(JsonWriter, StylesAndEscapes) {
  Json v =
      Json::parse(R"({"b":"<a&b>","a":[1,2.0,{}],"c":{"z":null,"y":[]},"d":"кот\n\u2028\u0001"})");
  EXPECT_EQ(writeJson(v),
            R"({"b":"<a&b>","a":[1,2,{}],"c":{"z":null,"y":[]},"d":"кот\n\u2028\u0001"})");
  JsonStyle file{2, true, true, false};
  EXPECT_EQ(
      writeJson(v, file),
      "{\n  \"a\": [\n    1,\n    2,\n    {}\n  ],\n  \"b\": \"\\u003ca\\u0026b\\u003e\",\n"
      "  \"c\": {\n    \"y\": [],\n    \"z\": null\n  },\n  \"d\": \"кот\\n\\u2028\\u0001\"\n}");
  JsonStyle withNewline{2, true, false, true};
  std::string out = writeJson(Json::object({{"k", "<>&"}}), withNewline);
  EXPECT_EQ(out, "{\n  \"k\": \"<>&\"\n}\n");
}

TEST(JsonReader, LenientUtf8KeepsTheDocument) {
  std::string bad =
      "{\"name\":\"a\xff"
      "b\",\"other\":1}";
  EXPECT_TRUE(parseJson(bad).err);
  Result<Json> r = parseJson(sanitizeUtf8(bad));
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.value["name"],
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(r.value["other"], 1);
}

TEST(JsonReader, FirstValue) {
  Result<Json> r = parseFirstJsonValue("{\"a\":1} tail");
  ASSERT_FALSE(r.err);
  EXPECT_EQ(r.value["a"], 1);
  EXPECT_TRUE(parseJson("{\"a\":1} tail").err);
  EXPECT_TRUE(parseFirstJsonValue("{\"a\":").err);
}

// The number writer against the standard library's shortest form, laid out
// the same way, over doubles of every magnitude (Linux's library has both).
TEST(JsonWriter, NumbersMatchTheStandardLibrary) {
  // The shortest digits as the standard library gives them in its scientific
  // form, laid out fixed where JavaScript would (its fixed form of a whole
  // number past 2^53 is the exact value, not the shortest digits).
  auto reference = [](double d) {
    char buf[64];
    double a = std::fabs(d);
    bool sci = a != 0 && (a < 1e-6 || a >= 1e21);
    auto res = std::to_chars(buf, buf + sizeof buf, d,
                             sci ? std::chars_format::scientific : std::chars_format::fixed);
    std::string s(buf, res.ptr);
    size_t n = s.size();
    if (sci && n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
    if (!sci && a >= 9007199254740992.0) {
      res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
      std::string e(buf, res.ptr);
      size_t at = e.find('e');
      int exp10 = std::stoi(e.substr(at + 1));
      std::string digits;
      for (char c : e.substr(0, at)) {
        if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
      }
      s = (d < 0 ? "-" : "") + digits + std::string(size_t(exp10 + 1) - digits.size(), '0');
    }
    return s;
  };
  std::mt19937_64 random(16);
  std::vector<double> values = {-0.0,   5e-324,
                                1e-6,   9.999999999999999e-7,
                                1e21,   9.99999999999999e20,
                                0.1,    100,
                                1e300,  std::numeric_limits<double>::max(),
                                2.5e-8, 1234.5e10};
  for (int i = 0; i < 200000; i++) {
    uint64_t bits = random();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (std::isfinite(d)) values.push_back(d);
    // Ordinary magnitudes too, where the fixed form is used.
    values.push_back(std::ldexp(double(random() >> 11), int(random() % 140) - 100));
  }
  int wrong = 0;
  for (double d : values) {
    if (formatJsonNumber(d) != reference(d) && ++wrong <= 5) {
      ADD_FAILURE() << d << ": " << formatJsonNumber(d) << " != " << reference(d);
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace

namespace {

// The JSON grammar allows any \u escape, paired or not; a lone surrogate
// reads as U+FFFD, as lenient decoders do, and everything else as it is.
TEST(JsonReader, LoneSurrogatesReadAsReplacement) {
  const std::pair<std::string, std::string> cases[] = {
      {R"("\ud83d")", "\xEF\xBF\xBD"},
      {R"("\uDE00")", "\xEF\xBF\xBD"},
      {R"("a\ud83d\ude00b")",
       "a\xF0\x9F\x98\x80"
       "b"},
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
