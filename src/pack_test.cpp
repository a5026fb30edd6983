/*
 * Checks the manifest reader and writer on JSON held in the tests themselves. The first tests give
 * parsePack literal documents and look at whether an error comes back and which field a value
 * lands in. The name test builds its documents as Json and passes them through writeJson, which
 * takes care of escaping tabs, quotes and backslashes. The others compare packToJson's text and
 * the reading of a broken escape. No test leaves state behind for another, so their order does not
 * matter.
 */
#include "pack.h"

#include <gtest/gtest.h>

#include "digest.h"

#include "assets.h"

namespace {

TEST(PackParse, Table) {
  struct Case {
    const char* name;
    const char* json;
    bool whole;
    // Only the presence of an error is compared, not its wording.
    bool ok;
  };
  // 1e3 is a whole number in value, but the reader holds it as a float, so it is refused like 2.5.
  // The trailing data rows show the effect of whole: true refuses the second object, false stops
  // after {"id":"x"} and never looks at the rest.
  const Case cases[] = {
      {"minimal", R"({"id":"x"})", true, true},
      {"other letter case", R"({"VersionName":"A","ID":"b","Mods":[{"FILE":"f.jar","Size":3}]})",
       true, true},
      {"unknown keys ignored", R"({"id":"x","colour":"green","extra":{"a":[1]}})", true, true},
      {"text for integer", R"({"installer":"2"})", true, false},
      {"fraction for integer", R"({"installer":2.5})", true, false},
      {"exponent for integer", R"({"mods":[{"size":1e3}]})", true, false},
      {"number for text", R"({"version":102})", true, false},
      {"mods not a list", R"({"mods":{}})", true, false},
      {"mod not an object", R"({"mods":["a"]})", true, false},
      {"not an object", R"([1,2])", true, false},
      {"malformed", R"({"id":)", true, false},
      {"trailing data, whole text", R"({"id":"x"} {"id":"y"})", true, false},
      {"trailing white space", "{\"id\":\"x\"}  \n\t", true, true},
      {"trailing data, first value", R"({"id":"x"} garbage)", false, true},
      {"empty", "", true, false},
  };
  for (const auto& c : cases) {
    Result<Pack> r = parsePack(c.json, c.whole);
    EXPECT_EQ(!r.err, c.ok) << c.name << ": " << r.err.text();
  }
}

TEST(PackParse, FieldsAndMatching) {
  Result<Pack> r = parsePack(
      R"({"versionName":"exact","VERSIONNAME":"folded","ID":"b","Mods":[{"FILE":"f.jar","Size":3,"sha1":"ab"}]})",
      true);
  ASSERT_FALSE(r.err) << r.err.text();
  EXPECT_EQ(r.value.VersionName, "exact");  // the exact key wins over the folded one
  EXPECT_EQ(r.value.ID, "b");
  ASSERT_EQ(r.value.Mods.size(), 1u);
  EXPECT_EQ(r.value.Mods[0].File, "f.jar");
  EXPECT_EQ(r.value.Mods[0].Size, 3);
  EXPECT_EQ(r.value.Server, "");  // missing: empty, and no server list entry later
  EXPECT_EQ(r.value.versionID(), "neoforge-");

  Result<Pack> first = parsePack(R"({"version":"1"}{"version":"2"})", false);
  ASSERT_FALSE(first.err);
  EXPECT_EQ(first.value.Version, "1");
}

// Names that become path elements under the game directory: a manifest from
// the network must not be able to point them anywhere else.
TEST(PackParse, RefusesNamesThatAreNotPlain) {
  // The explicit length 3 keeps the bytes after the zero; built from the bare literal, the string
  // would end at "a", a good name.
  const std::string bad[] = {
      "../../canary/x", "/etc/x", "a\\b", "..", ".", "a/b", std::string("a\0b", 3),
      // What Windows refuses or reads as something else.
      "a.jar:stream", "C:x.jar", "CON", "nul.jar", "Com1.jar", "LPT9", "aux .txt", "COM\u00b9.jar",
      "a.jar.", "a.jar ", "a*.jar", "a?.jar", "a|b.jar", "a\"b.jar", "a<b>.jar", "a\tb.jar"};
  for (const std::string& name : bad) {
    Json j = Json::object();
    // Each bad name is put into one field at a time while the other three stay good, so an error
    // can only come from the field under test.
    for (const char* key : {"file", "id", "versionName", "neoforge"}) {
      Json m = {{"id", "brisvaldine"},
                {"versionName", "Brisvaldine"},
                {"neoforge", "21.1.268"},
                {"mods", Json::array({Json{{"file", "ok.jar"}}})}};
      if (std::string(key) == "file") {
        m["mods"][0]["file"] = name;
      } else {
        m[key] = name;
      }
      Result<Pack> r = parsePack(writeJson(m), true);
      ASSERT_TRUE(r.err) << key << " = " << name;
      // notPlain puts the key in quotes, so finding it there proves that the right field was
      // blamed.
      EXPECT_NE(r.err.text().find(std::string("\"") + key + "\""), std::string::npos)
          << r.err.text();
    }
  }
  EXPECT_TRUE(parsePack(R"({"mods":[{"url":"https://x/a.jar"}]})", true).err)
      << "a mod needs a file";
  // An empty id passes, and two dots inside a longer name are no step up a folder.
  EXPECT_FALSE(parsePack(R"({"id":"","mods":[{"file":"a..b .jar"}]})", true).err);
  // Near misses of the reserved device names: "nul.jar" is refused above, but "nul_mod.jar" and
  // "com10.jar" only begin like one.
  for (const char* good : {"CONFIG.jar", "com10.jar", "console.jar", "nul_mod.jar", "lpt.jar",
                           "Брисвальдина.jar", ".hidden", "a b.jar"}) {
    Json m = {{"mods", Json::array({Json{{"file", good}}})}};
    EXPECT_FALSE(parsePack(writeJson(m), true).err) << good;
  }
}

TEST(PackParse, SerialisesInDeclaredOrderWithNullMods) {
  Pack p;
  p.Installer = 2;
  p.Name = "Брисвальдина";
  p.Mods.push_back({"a b.jar", "https://x/a%20b.jar", "00", 5});
  // The whole text is compared, so a change in key order or spacing fails the test, as does
  // leaving out an empty field.
  EXPECT_EQ(
      writeJson(packToJson(p)),
      R"({"installer":2,"versionName":"","site":"","updateURL":"","overridesURL":"","overridesSHA256":"","name":"Брисвальдина","id":"","version":"","mc":"","neoforge":"","server":"","mods":[{"file":"a b.jar","url":"https://x/a%20b.jar","sha1":"00","size":5}]})");
  p.Mods.clear();
  EXPECT_NE(writeJson(packToJson(p)).find(R"("mods":null)"), std::string::npos);
}

}  // namespace

namespace {

// The manifest is read by the same JSON reader: a lone surrogate escape is
// no reason to refuse it.
TEST(PackParse, LoneSurrogateReadsAsReplacement) {
  Result<Pack> r = parsePack(R"({"id":"x","name":"Брис\ud83d","mods":[{"file":"a.jar"}]})", true);
  ASSERT_FALSE(r.err) << r.err.text();
  // These three bytes are U+FFFD, the replacement character, in UTF-8; the letters before it are
  // kept.
  EXPECT_EQ(r.value.Name, "Брис\xEF\xBF\xBD");
}

}  // namespace
