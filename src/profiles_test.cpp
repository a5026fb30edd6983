/*
 * Runs addProfile and hasProfile on a launcher_profiles.json in a temporary directory, then checks
 * the file together with its ".bak" and ".tmp" neighbours. The fixture fills in the pack and
 * freezes the clock; a test writes the starting bytes with put, makes the call and reads the
 * result with get or doc. A returned Error is true on failure, so ASSERT_FALSE around a call means
 * that it must succeed. Bytes are compared where the layout matters, parsed members elsewhere.
 */
#include "profiles.h"

#include <gtest/gtest.h>

#include "fsutil.h"
#include "jsonio.h"
#include "pack.h"
#include "testsupport_files.h"
#include "testsupport_host.h"
#include "testsupport_paths.h"

namespace {

using namespace std::chrono;

// 2024-03-05T07:08:09.010999Z: the microseconds are cut off, not rounded.
system_clock::time_point at(int day, int micros = 10999) {
  // The default gives 09.010999 s, which must print as .010; rounding would print .011.
  return sys_days{year{2024} / 3 / day} + hours{7} + minutes{8} + seconds{9} + microseconds{micros};
}

// Objects compare by their members, whatever the order.
std::string canon(const Json& v) {
  return writeJson(v, JsonStyle{0, true});
}

// The leading space joins this tail to the "-Xmx4G" in front of it; that figure is the part that
// varies.
const char* kArgs = " -Xms2G -XX:+UseG1GC -XX:+ParallelRefProcEnabled -XX:MaxGCPauseMillis=200";

class Profiles : public ::testing::Test {
 protected:
  // The profiles file is not created here, so a test that skips put runs with the file missing.
  // The NeoForge version has to match the "neoforge-21.1.268" used in the installer profile cases.
  void SetUp() override {
    pack_.ID = "brisvaldine";
    pack_.Name = "Брисвальдина";
    pack_.Version = "1.0.2";
    pack_.VersionName = "Brisvaldine";
    pack_.NeoForge = "21.1.268";
    clock_.setNow(at(5));
    path_ = dir_ / "launcher_profiles.json";
  }
  // ASSERT_FALSE needs a function that returns void, and on failure it leaves put, not the test
  // that called it.
  void put(const std::string& data) { ASSERT_FALSE(writeFile(path_, data)); }
  std::string get(const std::string& suffix = "") { return readFile(path_ + suffix).value; }
  // Parses the file afresh, so a change to the returned value reaches the disk only when it is put
  // back.
  Json doc() { return parseJson(get()).value; }

  FakeHost clock_;
  TempDir dir_;
  std::string path_;
  Pack pack_;
  // Four bytes: the hex escape ends at "P", which is no hex digit. In base64 they become
  // "iVBORw==", six characters and two of padding.
  const std::string icon_ = "\x89PNG";
};

TEST_F(Profiles, KeepsEverythingElseSortedAndIndented) {
  // Members are out of order at the top level and inside "profiles", so sorting shows at both
  // depths. The "<&>" must come out unescaped and 37.5 unchanged.
  std::string old =
      R"({"version":3,"settings":{"keepLauncherOpen":true,"ratio":37.5},)"
      R"("profiles":{"zz":{"type":"latest-release","name":"<&>"},"aa":{"icon":"Grass","x":[]}},)"
      R"("authenticationDatabase":{}})";
  put(old);
  ASSERT_FALSE(addProfile(path_, pack_, icon_, "/mc/brisvaldine", 4, false));
  EXPECT_EQ(get(), R"({
  "authenticationDatabase": {},
  "profiles": {
    "aa": {
      "icon": "Grass",
      "x": []
    },
    "brisvaldine": {
      "created": "2024-03-05T07:08:09.010Z",
      "gameDir": "/mc/brisvaldine",
      "icon": "data:image/png;base64,iVBORw==",
      "javaArgs": "-Xmx4G -Xms2G -XX:+UseG1GC -XX:+ParallelRefProcEnabled -XX:MaxGCPauseMillis=200",
      "lastUsed": "2024-03-05T07:08:09.010Z",
      "lastVersionId": "Brisvaldine",
      "name": "Брисвальдина 1.0.2",
      "type": "custom"
    },
    "zz": {
      "name": "<&>",
      "type": "latest-release"
    }
  },
  "settings": {
    "keepLauncherOpen": true,
    "ratio": 37.5
  },
  "version": 3
}
)");
  // The backup is the old text byte for byte, not a reformatted copy.
  EXPECT_EQ(get(".bak"), old);
  EXPECT_FALSE(exists(path_ + ".tmp"));
}

TEST_F(Profiles, SecondInstallKeepsCreatedAndPlayersMembers) {
  put(R"({"profiles":{}})");
  ASSERT_FALSE(addProfile(path_, pack_, icon_, "/mc/brisvaldine", 4, false));
  Json first = doc();
  // One member that addProfile doesn't write and one that it does: javaDir must survive, the
  // changed name must be overwritten.
  first["profiles"]["brisvaldine"]["javaDir"] = "/opt/java";
  first["profiles"]["brisvaldine"]["name"] = "Моя сборка";
  put(writeJson(first));
  // The backup expected from the second call: the text with the player's edits, in place of the
  // backup left by the first.
  std::string written = get();

  // A day later with 999999 microseconds: cut off, that is 09.999; rounded, it would run over into
  // second 10.
  clock_.setNow(at(6, 999999));
  ASSERT_FALSE(addProfile(path_, pack_, icon_, "/mc/brisvaldine", 5, false));
  Json p = doc()["profiles"]["brisvaldine"];
  EXPECT_EQ(p["created"], "2024-03-05T07:08:09.010Z");
  EXPECT_EQ(p["lastUsed"], "2024-03-06T07:08:09.999Z");
  EXPECT_EQ(p["javaDir"], "/opt/java");
  EXPECT_EQ(p["name"], "Брисвальдина 1.0.2");
  EXPECT_EQ(p["javaArgs"], std::string("-Xmx5G") + kArgs);
  EXPECT_EQ(get(".bak"), written);
}

// The profile goes when the flag is true, the value is an object, lastVersionId is "neoforge-"
// plus the pack's version, and gameDir is absent or null. The kept rows break one of these
// conditions at a time.
TEST_F(Profiles, InstallerProfileRemovedOnlyWhenItIsNeoForges) {
  struct Case {
    const char* neoforge;
    bool flag;
    bool kept;
  } cases[] = {
      {R"({"lastVersionId":"neoforge-21.1.268","type":"custom"})", true, false},
      {R"({"lastVersionId":"neoforge-21.1.268","gameDir":null})", true, false},
      {R"({"lastVersionId":"neoforge-21.1.268"})", false, true},  // was there before the run
      {R"({"lastVersionId":"neoforge-21.1.200"})", true, true},
      {R"({"lastVersionId":"neoforge-21.1.268","gameDir":"/games/nf"})", true, true},
      {R"({"lastVersionId":21})", true, true},
      {R"("neoforge-21.1.268")", true, true},
  };
  for (const Case& c : cases) {
    // The row's text is spliced in as raw JSON, so it may be something other than an object, as
    // the bare string in the last row is.
    put(std::string(R"({"profiles":{"NeoForge":)") + c.neoforge + "}}");
    ASSERT_FALSE(addProfile(path_, pack_, icon_, "/mc/brisvaldine", 3, c.flag));
    Json profiles = doc()["profiles"];
    EXPECT_EQ(profiles.contains("NeoForge"), c.kept) << c.neoforge << " " << c.flag;
    if (c.kept) {
      EXPECT_EQ(canon(profiles["NeoForge"]), canon(Json::parse(c.neoforge)));
    }
    EXPECT_TRUE(profiles.contains("brisvaldine"));
  }
}

// Damage is replaced at the smallest level that holds it: an unusable root gives a new document, a
// "profiles" array is swapped while "version" stays, and a 5 in the pack's place leaves its
// neighbour "x" alone.
TEST_F(Profiles, BrokenShapesAreReplaced) {
  struct Case {
    std::string old;
    Json otherProfiles;  // what survives beside the pack's profile
    Json otherMembers;
  } cases[] = {
      {"слова, а не JSON\n", Json::object(), Json::object()},
      {"null", Json::object(), Json::object()},
      {"[1,2]", Json::object(), Json::object()},
      {R"({"profiles":[{"name":"a"}],"version":3})", Json::object(), {{"version", 3}}},
      {R"({"profiles":{"brisvaldine":5,"x":{}}})", {{"x", Json::object()}}, Json::object()},
  };
  for (const Case& c : cases) {
    put(c.old);
    ASSERT_FALSE(addProfile(path_, pack_, icon_, "/mc/brisvaldine", 3, true));
    Json d = doc();
    Json profiles = d["profiles"];
    // Indexing a missing member yields null, so this check also catches a profile that was not
    // added.
    ASSERT_TRUE(profiles["brisvaldine"].is_object()) << c.old;
    EXPECT_EQ(profiles["brisvaldine"]["created"], "2024-03-05T07:08:09.010Z");
    // With the pack's profile taken out, and then "profiles" itself, what remains must equal the
    // row's two expectations.
    profiles.erase("brisvaldine");
    EXPECT_EQ(canon(profiles), canon(c.otherProfiles)) << c.old;
    d.erase("profiles");
    EXPECT_EQ(canon(d), canon(c.otherMembers)) << c.old;
    // Even text that is not JSON is backed up unchanged.
    EXPECT_EQ(get(".bak"), c.old);
  }
}

TEST_F(Profiles, InvalidUtf8KeepsTheDocument) {
  // D0 BA is the letter "к"; the FF after it can't occur in UTF-8 and comes back as U+FFFD, the
  // bytes EF BF BD.
  put("{\"profiles\":{\"mine\":{\"name\":\"\xD0\xBA\xFF\"}},\"version\":3}");
  ASSERT_FALSE(addProfile(path_, pack_, icon_, "/mc/brisvaldine", 3, false));
  Json d = doc();
  EXPECT_EQ(d["profiles"]["mine"]["name"], "к\xEF\xBF\xBD");
  EXPECT_EQ(d["version"], 3);
  // Looking up a name has to tolerate the bad byte as well, not just editing.
  EXPECT_TRUE(hasProfile(path_ + ".bak", "mine"));
}

TEST_F(Profiles, JavaArgsFollowTheMemoryFigure) {
  // Machines of 6, 8, 12 and 16 GB get the figures 3, 4, 5 and 6.
  for (int figure : {3, 4, 5, 6}) {
    // Starts over from an empty document, so the arguments can't be left from the previous figure.
    put("{}");
    ASSERT_FALSE(addProfile(path_, pack_, icon_, "/mc/brisvaldine", figure, false));
    EXPECT_EQ(doc()["profiles"]["brisvaldine"]["javaArgs"],
              "-Xmx" + std::to_string(figure) + "G" + kArgs);
  }
}

TEST_F(Profiles, FailuresLeaveTheFileUntouched) {
  // A missing file is an error, not a reason to create one.
  EXPECT_TRUE(addProfile(path_, pack_, icon_, "/mc/brisvaldine", 3, false));  // missing file
  EXPECT_FALSE(exists(path_));
  EXPECT_FALSE(exists(path_ + ".bak"));

  std::string old = R"({"profiles":{"mine":{}}})";
  put(old);
  // A directory in the place of the temporary file makes writing it fail.
  ASSERT_FALSE(makeDirs(path_ + ".tmp"));  // can't be written, even by root
  Error err = addProfile(path_, pack_, icon_, "/mc/brisvaldine", 3, false);
  EXPECT_TRUE(err);
  EXPECT_NE(err.text().find(".tmp"), std::string::npos) << err.text();
  EXPECT_EQ(get(), old);
  // The backup is made before the temporary file is written, so it exists although the edit
  // failed.
  EXPECT_EQ(get(".bak"), old);
}

// With 2000 nested arrays the edit is refused and the file stays as it was, yet hasProfile still
// finds the name in it.
TEST_F(Profiles, DeeplyNestedFileRefused) {
  std::string old =
      R"({"profiles":{"mine":)" + std::string(2000, '[') + std::string(2000, ']') + "}}";
  put(old);
  EXPECT_TRUE(addProfile(path_, pack_, icon_, "/mc/brisvaldine", 3, false));
  EXPECT_EQ(get(), old);
  EXPECT_TRUE(hasProfile(path_, "mine"));
}

// What counts is the key, in its exact letter case, inside a "profiles" object of a root object.
// Its value doesn't matter: null is enough.
TEST_F(Profiles, HasProfile) {
  struct Case {
    const char* content;  // nullptr: no file
    bool want;
  } cases[] = {
      {nullptr, false},
      {"не JSON", false},
      {R"({"version":3})", false},
      {R"({"profiles":[]})", false},
      {R"([{"profiles":{"NeoForge":{}}}])", false},
      {R"({"profiles":{"neoforge":{}}})", false},
      {R"({"profiles":{"NeoForge":null}})", true},
      {R"({"profiles":{"NeoForge":{"lastVersionId":"x"}}})", true},
  };
  for (const Case& c : cases) {
    // Nothing removes the file between rows, so the row without a file must come first.
    if (c.content) put(c.content);
    EXPECT_EQ(hasProfile(path_, "NeoForge"), c.want) << (c.content ? c.content : "no file");
  }
}

TEST(ProfileTime, UtcWithMillisecondsCutOff) {
  EXPECT_EQ(profileTime(at(5)), "2024-03-05T07:08:09.010Z");
  EXPECT_EQ(profileTime(system_clock::time_point{}), "1970-01-01T00:00:00.000Z");
  // One microsecond before 1970 belongs to the previous millisecond. Cutting towards zero would
  // give 00:00:00.000 of 1970 instead.
  EXPECT_EQ(profileTime(system_clock::time_point{} - microseconds{1}), "1969-12-31T23:59:59.999Z");
}

}  // namespace

namespace {

// A profile name cut inside an emoji leaves a lone surrogate escape; the
// file is still JSON, so the player's other profiles stay.
TEST_F(Profiles, LoneSurrogateKeepsTheOtherProfiles) {
  std::string old = R"({"profiles":{"mine":{"name":"Мой \ud83d","lastVersionId":"1.20.1"},)"
                    R"("other":{"name":"x\udc00y\ud83d\ude00"}},"version":3})";
  put(old);
  EXPECT_TRUE(hasProfile(path_, "mine"));
  ASSERT_FALSE(addProfile(path_, pack_, icon_, "/mc/brisvaldine", 3, false));
  Json d = doc();
  EXPECT_EQ(d["profiles"]["mine"]["name"], "Мой \xEF\xBF\xBD");
  EXPECT_EQ(d["profiles"]["mine"]["lastVersionId"], "1.20.1");
  // The lone half became U+FFFD; the pair became the four UTF-8 bytes of U+1F600.
  EXPECT_EQ(d["profiles"]["other"]["name"], "x\xEF\xBF\xBDy\xF0\x9F\x98\x80");
  EXPECT_TRUE(d["profiles"]["brisvaldine"].is_object());
  EXPECT_EQ(d["version"], 3);
  EXPECT_EQ(get(".bak"), old);
}

}  // namespace

namespace {

// The rename that puts the edited file in place fails (the old file is
// immutable): the error says so, the file and its ".bak" hold the old bytes,
// and no ".tmp" is left.
TEST_F(Profiles, FailedRenameKeepsTheFile) {
  SKIP_WITHOUT_POSIX("file flags");
  std::string old = R"({"profiles":{"mine":{"name":"x"}},"version":3})";
  put(old);
  if (!setImmutable(path_, true)) {
    GTEST_SKIP() << "no immutable flag here (needs root and ext4 or alike)";
  }
  Error err = addProfile(path_, pack_, icon_, "/mc/brisvaldine", 3, false);
  // The flag is cleared before the other checks: a failed ASSERT leaves the test at once, and an
  // immutable file can't be deleted with its directory.
  ASSERT_TRUE(setImmutable(path_, false));
  ASSERT_TRUE(err);
  // rfind from position 0 returns 0 only when the text starts with this prefix, so the message
  // must name the step and the temporary file first.
  EXPECT_EQ(err.text().rfind("rename " + path_ + ".tmp: ", 0), 0u) << err.text();
  EXPECT_EQ(get(), old);
  EXPECT_EQ(get(".bak"), old);
  EXPECT_FALSE(exists(path_ + ".tmp"));
}

}  // namespace
