/*
 * Runs makeStandaloneVersion and copyFile against real files in temporary directories and checks
 * what ends up on disk. The StandaloneVersion tests put a NeoForge and a vanilla version file
 * under "versions", make the merged version from pack_, then read it back either as raw bytes or
 * as parsed JSON. The CopyFile tests work on a temporary directory of their own and look at the
 * target, the ".tmp" beside it and the error text. An Error is true when something failed, so
 * ASSERT_FALSE around a call means that it has to succeed.
 */
#include "version.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "fsutil.h"
#include "jsonio.h"
#include "pack.h"
#include "testsupport_paths.h"

namespace {

// Only ever put into arguments as text in place of ${game_directory}; makeStandaloneVersion does
// not open it, so the directory need not exist.
constexpr const char* kPackDir = "/home/p/.minecraft/brisvaldine";

// A game directory with NeoForge's and vanilla's version files and the
// vanilla jar, and pack_ naming them.
class StandaloneVersion : public ::testing::Test {
 protected:
  // The NeoForge number has to agree with the folder that putNeo writes to, since
  // makeStandaloneVersion finds that file through pack_.versionID(). The version name has a space,
  // a dot and Cyrillic letters on purpose: validVersionName turns down only empty, ".", ".." and
  // names holding a slash, a backslash or a NUL.
  void SetUp() override {
    pack_.NeoForge = "21.1.77";
    pack_.VersionName = "Брисвальдина 1.2";
    versions_ = t_ / "versions";
  }

  // Writes a file below "versions", making its folder first. A failed ASSERT here leaves only this
  // helper, not the test that called it.
  void put(const std::string& rel, const std::string& text) {
    std::string path = joinPath({versions_, rel});
    ASSERT_FALSE(makeDirs(path.substr(0, path.find_last_of('/'))));
    ASSERT_FALSE(writeFile(path, text));
  }
  void putNeo(const std::string& text) { put("neoforge-21.1.77/neoforge-21.1.77.json", text); }
  // Writes the jar along with the JSON, because makeStandaloneVersion needs both. A test that
  // wants the jar missing has to call put() itself, as ErrorTexts does.
  void putVanilla(const std::string& text) {
    put("1.21.1/1.21.1.json", text);
    put("1.21.1/1.21.1.jar", "PK vanilla jar");
  }
  std::string versionFile() { return readFile(folder() + "/Брисвальдина 1.2.json").value; }
  std::string folder() { return versions_ + "/Брисвальдина 1.2"; }
  // Uses EXPECT rather than ASSERT because the fatal kind returns without a value and so cannot
  // stand in a function that returns Json.
  Json result() {
    Result<Json> j = parseJson(versionFile());
    EXPECT_FALSE(j.err) << j.err.text();
    return j.value;
  }

  TempDir t_;
  std::string versions_;
  Pack pack_;
};

// Tells whether a file was replaced or left alone: copyFile renames a new file over the target, so
// a second copy would show another inode even with equal bytes. Gives 0 when stat fails.
ino_t inodeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Pins the written form byte for byte: keys sorted, two-space indent, no newline at the end, and
// <, & and > escaped while Cyrillic stays as it is. The size 3.0 comes out as 3 because numbers go
// through double and are written in their shortest form. NeoForge's "time", its "snapshot" type
// and its "extra" argument list must not show up.
TEST_F(StandaloneVersion, ExactBytes) {
  putNeo(R"({"inheritsFrom": "1.21.1", "id": "neoforge-21.1.77", "type": "snapshot",
    "time": "2024-11-20T12:00:00Z", "mainClass": "cpw.Main",
    "libraries": [{"name": "n:a:1"}],
    "arguments": {"game": ["--gameDir", "${game_directory}"], "jvm": ["-Dx=<&>"], "extra": [1]}})");
  putVanilla(R"({"id": "1.21.1", "type": "release", "mainClass": "net.Main",
    "libraries": [{"name": "v:b:2", "size": 3.0}],
    "arguments": {"game": ["--username"], "jvm": []},
    "zeta": "Привет", "complianceLevel": 1, "alpha": 37.5, "empty": {}, "none": []})");
  ASSERT_FALSE(makeStandaloneVersion(pack_, t_.path(), kPackDir));
  const std::string want = R"({
  "alpha": 37.5,
  "arguments": {
    "game": [
      "--username",
      "--gameDir",
      "/home/p/.minecraft/brisvaldine"
    ],
    "jvm": [
      "-Dx=\u003c\u0026\u003e"
    ]
  },
  "complianceLevel": 1,
  "empty": {},
  "id": "Брисвальдина 1.2",
  "libraries": [
    {
      "name": "n:a:1"
    },
    {
      "name": "v:b:2",
      "size": 3
    }
  ],
  "mainClass": "cpw.Main",
  "none": [],
  "type": "release",
  "zeta": "Привет"
})";
  EXPECT_EQ(versionFile(), want);
  EXPECT_EQ(readFile(folder() + "/Брисвальдина 1.2.jar").value, "PK vanilla jar");
  EXPECT_FALSE(exists(folder() + "/Брисвальдина 1.2.jar.tmp"));
  struct stat st;
  ASSERT_EQ(stat(folder().c_str(), &st), 0);
  if (!onPosix()) return;  // Windows has no permission bits
  // The folder should get 0755 less the process umask. The umask can only be read by setting it,
  // so the lambda sets 0 and at once puts the old value back.
  EXPECT_EQ(
      st.st_mode & 0777, 0755 & ~[] {
        mode_t m = umask(0);
        umask(m);
        return m;
      }());
}

// Needs the real fileSHA1 of download.cpp: with it failing, every run copies.
TEST_F(StandaloneVersion, SecondRunKeepsTheJarAndWritesTheSameBytes) {
  putNeo(R"({"inheritsFrom": "1.21.1", "mainClass": "cpw.Main"})");
  putVanilla(R"({"id": "1.21.1", "assets": "17"})");
  ASSERT_FALSE(makeStandaloneVersion(pack_, t_.path(), kPackDir));
  std::string first = versionFile();
  // Taken between the two runs, so that it belongs to the jar the first run copied.
  ino_t jar = inodeOf(folder() + "/Брисвальдина 1.2.jar");

  // The jar's SHA-1 now equals the vanilla one, so copyFile is skipped; the JSON is written again
  // regardless and has to come out the same.
  ASSERT_FALSE(makeStandaloneVersion(pack_, t_.path(), kPackDir));
  EXPECT_EQ(versionFile(), first);
  EXPECT_EQ(inodeOf(folder() + "/Брисвальдина 1.2.jar"), jar) << "the jar was copied again";
}

// A jar already in place is kept only if its SHA-1 matches the vanilla jar's; having the right
// name is not enough.
TEST_F(StandaloneVersion, ChangedJarIsReplaced) {
  putNeo(R"({"inheritsFrom": "1.21.1"})");
  putVanilla(R"({"id": "1.21.1"})");
  ASSERT_FALSE(makeDirs(folder()));
  ASSERT_FALSE(writeFile(folder() + "/Брисвальдина 1.2.jar", "old jar"));
  ASSERT_FALSE(makeStandaloneVersion(pack_, t_.path(), kPackDir));
  EXPECT_EQ(readFile(folder() + "/Брисвальдина 1.2.jar").value, "PK vanilla jar");
}

// Trimmed from the real NeoForge 21.1 and Minecraft 1.21.1 files.
TEST_F(StandaloneVersion, MergesRealisticFiles) {
  putNeo(R"({
  "id": "neoforge-21.1.77",
  "time": "2024-11-20T12:00:00.000Z",
  "releaseTime": "2024-11-20T12:00:00.000Z",
  "type": "release",
  "mainClass": "cpw.mods.bootstraplauncher.BootstrapLauncher",
  "inheritsFrom": "1.21.1",
  "arguments": {
    "game": ["--fml.neoForgeVersion", "21.1.77", "--launchTarget", "forgeclient",
             "--gameDir", "${game_directory}"],
    "jvm": ["-DignoreList=client-extra,${version_name}.jar",
            "-DlibraryDirectory=${library_directory}",
            "-Dlogs=${game_directory}/logs:${game_directory}/crash-reports",
            {"rules": [{"action": "allow", "os": {"name": "osx"}}], "value": ["-Dgd=${game_directory}"]}]
  },
  "libraries": [
    {"name": "net.neoforged.fancymodloader:earlydisplay:4.0.31",
     "downloads": {"artifact": {"sha1": "2f7c1ea6b5d0e4a1c4b5b7e0f5d0b7c0a1b2c3d4", "size": 123456,
       "url": "https://maven.neoforged.net/releases/net/neoforged/fancymodloader/earlydisplay/4.0.31/earlydisplay-4.0.31.jar",
       "path": "net/neoforged/fancymodloader/earlydisplay/4.0.31/earlydisplay-4.0.31.jar"}}},
    {"name": "net.neoforged:neoforge:21.1.77:universal"}
  ]
})");
  putVanilla(R"({
  "arguments": {
    "game": ["--username", "${auth_player_name}", "--gameDir", "${game_directory}",
             {"rules": [{"action": "allow", "features": {"is_demo_user": true}}], "value": "--demo"}],
    "jvm": [{"rules": [{"action": "allow", "os": {"name": "osx"}}], "value": ["-XstartOnFirstThread"]},
            "-Djava.library.path=${natives_directory}", "-cp", "${classpath}"]
  },
  "assetIndex": {"id": "17", "sha1": "ab12", "size": 447033, "totalSize": 799252591, "url": "https://piston-meta.mojang.com/17.json"},
  "assets": "17",
  "complianceLevel": 1,
  "downloads": {"client": {"sha1": "30c73b1c5da787909b2f73340419fdf13b9def88", "size": 26836906}},
  "id": "1.21.1",
  "javaVersion": {"component": "java-runtime-delta", "majorVersion": 21},
  "libraries": [
    {"name": "ca.weblite:java-objc-bridge:1.1", "rules": [{"action": "allow", "os": {"name": "osx"}}]},
    {"name": "com.mojang:brigadier:1.3.10"},
    {"name": "net.neoforged.fancymodloader:earlydisplay:4.0.31"}
  ],
  "logging": {"client": {"argument": "-Dlog4j.configurationFile=${path}", "type": "log4j2-xml"}},
  "mainClass": "net.minecraft.client.main.Main",
  "minimumLauncherVersion": 21,
  "releaseTime": "2024-08-08T12:24:45+00:00",
  "time": "2024-08-08T12:24:45+00:00",
  "type": "release"
})");
  ASSERT_FALSE(makeStandaloneVersion(pack_, t_.path(), kPackDir));
  Json r = result();
  std::string pd = kPackDir;

  EXPECT_EQ(r["id"], "Брисвальдина 1.2");
  EXPECT_EQ(r["type"], "release");
  EXPECT_EQ(r["mainClass"], "cpw.mods.bootstraplauncher.BootstrapLauncher");
  // The result starts as a copy of the vanilla file and takes just mainClass, libraries and
  // arguments from NeoForge's, so inheritsFrom has no way in and "time" below is vanilla's.
  EXPECT_FALSE(r.contains("inheritsFrom"));
  EXPECT_EQ(r["time"], "2024-08-08T12:24:45+00:00");
  // Whole numbers pass through double on the way; one of this size is held exactly and must not
  // come back rounded or with an exponent that changes it.
  EXPECT_EQ(r["assetIndex"]["totalSize"], 799252591);
  EXPECT_EQ(r["javaVersion"]["majorVersion"], 21);
  EXPECT_EQ(r["logging"]["client"]["type"], "log4j2-xml");

  // NeoForge's libraries come before vanilla's, and duplicates are not folded: earlydisplay is
  // listed by both files and so appears first and last.
  std::vector<std::string> libs;
  for (const auto& l : r["libraries"]) libs.push_back(l["name"]);
  EXPECT_EQ(libs, (std::vector<std::string>{"net.neoforged.fancymodloader:earlydisplay:4.0.31",
                                            "net.neoforged:neoforge:21.1.77:universal",
                                            "ca.weblite:java-objc-bridge:1.1",
                                            "com.mojang:brigadier:1.3.10",
                                            "net.neoforged.fancymodloader:earlydisplay:4.0.31"}));
  EXPECT_EQ(r["libraries"][0]["downloads"]["artifact"]["size"], 123456);

  // Vanilla's five entries, then NeoForge's six. Both --gameDir pairs stay, each with the pack
  // directory filled in, while ${auth_player_name} is left for the launcher.
  Json game = Json::parse(
      R"(["--username", "${auth_player_name}", "--gameDir", "/home/p/.minecraft/brisvaldine",
    {"rules": [{"action": "allow", "features": {"is_demo_user": true}}], "value": "--demo"},
    "--fml.neoForgeVersion", "21.1.77", "--launchTarget", "forgeclient", "--gameDir", "/home/p/.minecraft/brisvaldine"])");
  EXPECT_EQ(r["arguments"]["game"], game);
  Json jvm = r["arguments"]["jvm"];
  // Four entries from vanilla at 0 to 3, then four from NeoForge at 4 to 7; the indexes below rely
  // on that order.
  ASSERT_EQ(jvm.size(), 8u);
  EXPECT_EQ(jvm[0]["value"][0], "-XstartOnFirstThread");
  EXPECT_EQ(jvm[3], "${classpath}");
  EXPECT_EQ(jvm[4], "-DignoreList=client-extra,${version_name}.jar");
  // One argument with the placeholder twice: replaceAll goes on searching after the text it has
  // just put in, so both places are filled.
  EXPECT_EQ(jvm[6], "-Dlogs=" + pd + "/logs:" + pd + "/crash-reports");
  EXPECT_EQ(jvm[7]["value"][0], "-Dgd=${game_directory}") << "objects are carried unchanged";
  // Just "game" and "jvm": the arguments object is built anew instead of being copied from either
  // file.
  EXPECT_EQ(r["arguments"].size(), 2u);
}

// Parts that are absent or of the wrong type count as empty instead of failing the merge. In the
// second case an object for "libraries", an array for "arguments" and a string for "game" all add
// nothing, and only vanilla's ["-v"] is left. In the third, vanilla's "arguments" is 5, so
// NeoForge's ["a"] stands alone, and [1] and [2] join to [1,2].
TEST_F(StandaloneVersion, MissingPiecesGiveEmptyListsAndNullMainClass) {
  struct Case {
    const char* neo;
    const char* vanilla;
    const char* libraries;
    const char* arguments;
  } cases[] = {
      {R"({"inheritsFrom": "1.21.1"})", R"({"id": "1.21.1"})", "[]", R"({"game":[],"jvm":[]})"},
      {R"({"inheritsFrom": "1.21.1", "libraries": {"a": 1}, "arguments": ["x"]})",
       R"({"libraries": "none", "arguments": {"game": "x", "jvm": ["-v"], "default-user-jvm": ["a"]}})",
       "[]", R"({"game":[],"jvm":["-v"]})"},
      {R"({"inheritsFrom": "1.21.1", "arguments": {"game": ["a"]}, "libraries": [1]})",
       R"({"arguments": 5, "libraries": [2]})", "[1,2]", R"({"game":["a"],"jvm":[]})"},
  };
  // The cases share one game directory, so each run overwrites the version file of the one before.
  for (const auto& c : cases) {
    putNeo(c.neo);
    putVanilla(c.vanilla);
    ASSERT_FALSE(makeStandaloneVersion(pack_, t_.path(), kPackDir)) << c.neo;
    Json r = result();
    // The key is written with a null value, not left out, since member() hands back a null Json
    // for a missing key.
    EXPECT_TRUE(r.contains("mainClass")) << c.neo;
    EXPECT_TRUE(r["mainClass"].is_null()) << c.neo;
    EXPECT_EQ(writeJson(r["libraries"]), c.libraries) << c.neo;
    EXPECT_EQ(writeJson(r["arguments"]), c.arguments) << c.neo;
  }
}

// The steps build on one another: each one repairs or changes the files so that the call gets past
// the previous error and stops at the next.
TEST_F(StandaloneVersion, ErrorTexts) {
  std::string v = versions_;
  Error err = makeStandaloneVersion(pack_, t_.path(), kPackDir);
  EXPECT_EQ(err.text(), "нет версии NeoForge: open " + v +
                            "/neoforge-21.1.77/neoforge-21.1.77.json: No such file or directory");

  putNeo("{not json");
  err = makeStandaloneVersion(pack_, t_.path(), kPackDir);
  // Only the start is compared, as the rest is the JSON parser's own wording.
  EXPECT_EQ(err.text().rfind("нет версии NeoForge: ", 0), 0u) << err.text();

  // Without inheritsFrom the parent name is empty, which is why the message has nothing before its
  // colon and the path shrinks to "/.json".
  putNeo(R"({"mainClass": "cpw.Main"})");
  err = makeStandaloneVersion(pack_, t_.path(), kPackDir);
  EXPECT_EQ(err.text(), "нет ванильной версии : open " + v + "/.json: No such file or directory");

  // A number is not taken as a name: 1.21 here gives the same empty parent as a missing key.
  putNeo(R"({"inheritsFrom": 1.21})");
  err = makeStandaloneVersion(pack_, t_.path(), kPackDir);
  EXPECT_EQ(err.text().rfind("нет ванильной версии : ", 0), 0u) << err.text();

  // The vanilla JSON is there but its jar is not, so the run gets as far as the copy and fails
  // there.
  putNeo(R"({"inheritsFrom": "1.21.1"})");
  put("1.21.1/1.21.1.json", R"({"id": "1.21.1"})");
  ASSERT_FALSE(makeDirs(folder()));
  ASSERT_FALSE(writeFile(folder() + "/Брисвальдина 1.2.json", "previous"));
  err = makeStandaloneVersion(pack_, t_.path(), kPackDir);
  EXPECT_EQ(err.text(), "не скопировался 1.21.1.jar: open " + v +
                            "/1.21.1/1.21.1.jar: No such file or directory");
  // The jar is copied before the JSON is replaced, so a failed copy leaves the earlier version
  // file as it was.
  EXPECT_EQ(versionFile(), "previous");
}

// Both source files are valid, so the name alone can make the call fail. It is checked before
// anything is read or created.
TEST_F(StandaloneVersion, UnsafeVersionNamesWriteNothing) {
  putNeo(R"({"inheritsFrom": "1.21.1"})");
  putVanilla(R"({"id": "1.21.1"})");
  // The last name needs its length given, or it would end at the NUL and become a plain "a".
  for (std::string name :
       {std::string(""), std::string("."), std::string(".."), std::string("../../evil"),
        std::string("a/b"), std::string("a\\b"), std::string("a\0b", 3)}) {
    pack_.VersionName = name;
    Error err = makeStandaloneVersion(pack_, t_.path(), kPackDir);
    EXPECT_EQ(err.text(), "недопустимое имя версии") << name;
  }
  // Directory order is unspecified, so the names are sorted before comparing; only the two folders
  // the test made itself may be there.
  std::vector<std::string> entries;
  for (const auto& e : std::filesystem::directory_iterator(versions_))
    entries.push_back(e.path().filename().string());
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"1.21.1", "neoforge-21.1.77"}));
  EXPECT_FALSE(exists(t_ / "versions.json"));
}

// A copy that cannot be written (the disk is full) fails with the file
// system's words, keeps the old file and leaves no ".tmp".
TEST(CopyFile, FailedWriteLeavesNoTmp) {
  SKIP_WITHOUT_POSIX("/dev/full to fail every write");
  TempDir t;
  ASSERT_FALSE(writeFile(t / "src", std::string(300000, 'x')));
  ASSERT_FALSE(writeFile(t / "dst", "old"));
  // Every write into the ".tmp" fails as on a full disk.
  ASSERT_TRUE(makeSymlink("/dev/full", t / "dst.tmp"));
  // The text names the ".tmp", since that is the file being written when the disk fills; "dst" is
  // touched only by the final rename, which is not reached.
  Error err = copyFile(t / "src", t / "dst");
  EXPECT_EQ(err.text(), "write " + t / "dst.tmp" + ": No space left on device");
  EXPECT_EQ(readFile(t / "dst").value, "old");
  // Looks for a link as well as a file, because the ".tmp" in this test is itself a symbolic link.
  EXPECT_FALSE(exists(t / "dst.tmp") || isLink(t / "dst.tmp")) << "the .tmp is left behind";
}

TEST(CopyFile, ReplacesThroughTmp) {
  TempDir t;
  // 1048576 + 3 bytes is more than copyFile's 256 KiB buffer holds: four full buffers and a rest
  // of three bytes, so the loop and the short last piece are both covered.
  ASSERT_FALSE(writeFile(t / "src", std::string(1 << 20, 'x') + "end"));
  ASSERT_FALSE(writeFile(t / "dst", "old"));
  ASSERT_FALSE(copyFile(t / "src", t / "dst"));
  EXPECT_EQ(readFile(t / "dst").value, std::string(1 << 20, 'x') + "end");
  EXPECT_FALSE(exists(t / "dst.tmp"));

  // The source is opened first, so when it is missing no ".tmp" is begun and "dst" stays
  // untouched.
  Error err = copyFile(t / "missing", t / "dst");
  EXPECT_EQ(err.text(), "open " + t / "missing" + ": No such file or directory");
  // copyFile does not make the target's folder; makeStandaloneVersion has to call makeDirs before
  // it.
  err = copyFile(t / "src", t / "no/such/dir/dst");
  EXPECT_EQ(err.text(), "open " + t / "no/such/dir/dst.tmp" + ": No such file or directory");
  // Still the length from the first copy, 1048579, after both failed calls.
  EXPECT_EQ(readFile(t / "dst").value.size(), (1u << 20) + 3);
}

// A target that is a link stays one: the file it leads to gets the copy and
// keeps its permission bits, and the ".tmp" is made beside that file.
TEST(CopyFile, IntoALinkKeepsTheLinkAndTheMode) {
  SKIP_WITHOUT_POSIX("symbolic links a user may make");
  TempDir t;
  ASSERT_FALSE(makeDirs(t / "elsewhere"));
  ASSERT_FALSE(writeFile(t / "src", "new jar"));
  ASSERT_FALSE(writeFile(t / "elsewhere/game.jar", "old jar"));
  // Differs from the 0666 that copyFile asks for, so the check at the end can tell a kept mode
  // from a new one.
  ASSERT_EQ(chmod((t / "elsewhere/game.jar").c_str(), 0600), 0);
  // The link is relative and leads from the temporary directory into "elsewhere".
  ASSERT_TRUE(makeSymlink("elsewhere/game.jar", t / "dst"));
  ASSERT_FALSE(makeDirs(t / "dst.tmp"));  // in the way only beside the link
  Error err = copyFile(t / "src", t / "dst");
  ASSERT_FALSE(err) << err.text();
  // The link itself must still hold the same relative path, not have been replaced by a regular
  // file.
  EXPECT_EQ(std::filesystem::read_symlink(t / "dst"), "elsewhere/game.jar");
  EXPECT_EQ(readFile(t / "elsewhere/game.jar").value, "new jar");
  struct stat st;
  ASSERT_EQ(stat((t / "elsewhere/game.jar").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_FALSE(exists(t / "elsewhere/game.jar.tmp"));
}

}  // namespace
