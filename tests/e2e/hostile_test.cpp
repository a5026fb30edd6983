// Input from the network that tries to write outside the installer's own
// folders: crafted settings archives, Java archives and manifests. A sibling
// "canary" folder must come through byte-identical every time.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "fsutil.h"
#include "java.h"
#include "jsonio.h"
#include "settingsarchive.h"
#include "pack.h"
#include "testsupport_java.h"
#include "testsupport_sandbox.h"
#include "testsupport_fakesite.h"
#include "untar.h"

namespace {

namespace fs = std::filesystem;

void plantCanary(const std::string& dir) {
  must(makeDirs(dir + "/inner"));
  must(writeFile(dir + "/x", "canary x"));
  must(writeFile(dir + "/inner/y", "canary y"));
  // Where the program makes no links (its Windows build), the canary is its
  // files alone.
  (void)makeSymlink("x", dir + "/link");
}

// An over-long name's failure carries the file system's own words: the
// error ("open PATH: words", "mkdir PATH: words") must be what the system
// says when that step is taken again on that path. (Linux says "File name
// too long"; Windows, which has no such error, names it otherwise.)
void expectSystemWords(const Error& err) {
  std::string text = err.text();
  size_t blank = text.find(' ');
  size_t colon = text.rfind(": ");
  ASSERT_TRUE(blank != std::string::npos && colon != std::string::npos && colon > blank) << text;
  std::string op = text.substr(0, blank);
  std::string path = text.substr(blank + 1, colon - blank - 1);
  errno = 0;
  if (op == "mkdir") {
    ASSERT_FALSE(makeDir(path)) << "the system makes " << path;
  } else {
    ASSERT_EQ(op, "open") << text;
    int fd = openFile(path, O_WRONLY | O_CREAT | O_EXCL);
    if (fd >= 0) close(fd);
    ASSERT_LT(fd, 0) << "the system makes " << path;
  }
  EXPECT_EQ(text, op + " " + path + ": " + std::strerror(errno));
  if (onPosix()) {
    EXPECT_NE(text.find("File name too long"), std::string::npos) << text;
  }
}

// The settings archive is unpacked into the pack folder by entry name.
TEST(HostileSettingsArchive, NothingLandsOutsideThePackFolder) {
  TempDir t;
  std::string packDir = t / "mc/brisvaldine";
  must(makeDirs(packDir));
  plantCanary(t / "canary");
  plantCanary(t / "mc/canary");
  std::vector<std::pair<std::string, std::string>> entries = {
      {"config/ok.toml", "ok"},
      {"../canary/x", "dot-dot"},
      {"../../canary/x", "dot-dot twice"},
      {"config/../../canary/x", "dot-dot inside"},
      {"..\\canary\\x", "backslashes"},
      {"config\\..\\..\\canary\\x", "backslashes inside"},
      {t / "canary/x", "absolute"},
      {"/" + std::string("canary/x"), "absolute, short"},
  };
  for (int i = 0; i < 3000; i++) entries.push_back({"many/" + std::to_string(i), "m"});
  auto before = treeSnapshot(t.path(), {"mc/brisvaldine"});

  Error err = unpackSettingsArchive(makeZip(entries), packDir);

  EXPECT_FALSE(err) << err.text();
  EXPECT_EQ(treeChanges(before, treeSnapshot(t.path(), {"mc/brisvaldine"})),
            std::vector<std::string>{});
  EXPECT_EQ(readFile(packDir + "/config/ok.toml").value, "ok");
  EXPECT_EQ(readFile(packDir + "/many/0").value, "m");
  EXPECT_EQ(readFile(packDir + "/many/2999").value, "m");
}

// Names the file system can't take, each in an archive of its own: the
// unpacking fails with the file system's words, and nothing lands outside.
TEST(HostileSettingsArchive, OverLongNamesFail) {
  const std::string cases[] = {
      std::string(300, 'n'),                      // one name over the limit
      "config/" + std::string(5000, 'd') + "/x",  // a path over the limit
  };
  for (const auto& name : cases) {
    SCOPED_TRACE(name.size());
    TempDir t;
    std::string packDir = t / "mc/brisvaldine";
    must(makeDirs(packDir));
    plantCanary(t / "canary");
    auto before = treeSnapshot(t.path(), {"mc/brisvaldine"});

    Error err = unpackSettingsArchive(makeZip({{name, "too long"}}), packDir);

    if (!err) {
      ADD_FAILURE() << "an over-long name was dropped without a word";
      continue;
    }
    expectSystemWords(err);
    EXPECT_EQ(treeChanges(before, treeSnapshot(t.path(), {"mc/brisvaldine"})),
              std::vector<std::string>{});
  }
}

// What untar_test does not already cover: absolute names, backslashes, hard
// links that point outside, and many entries.
TEST(HostileJavaArchive, NothingLandsOutsideTheRuntimeFolder) {
  TempDir t;
  plantCanary(t / "canary");
  std::vector<ArchiveEntry> entries = {
      {"jdk/", "", 0755, '5'},
      {"jdk/bin/java", "j", 0755},
      {"/jdk/abs", "absolute"},
      {"//" + t.path().substr(1) + "/canary/x", "absolute to the canary"},
      {"jdk/..\\..\\canary\\x", "backslashes"},
      {"jdk/hard-out", "", 0644, '1', t / "canary/x"},
      {"jdk/hard-up", "", 0644, '1', "../canary/x"},
      {"jdk/abs-link", "", 0777, '2', t / "canary"},
      {"jdk/abs-link/x", "through an absolute link"},
  };
  for (int i = 0; i < 3000; i++) entries.push_back({"jdk/many/" + std::to_string(i), "m"});
  must(writeFile(t / "jre.tar.gz", makeTarGz(entries)));
  auto before = treeSnapshot(t.path(), {"out"});
  Error err = untarStrip(t / "jre.tar.gz", t / "out/jre");
  EXPECT_FALSE(err) << err.text();
  EXPECT_EQ(treeChanges(before, treeSnapshot(t.path(), {"out"})), std::vector<std::string>{});
  EXPECT_EQ(readFile(t / "out/jre/bin/java").value, "j");
  EXPECT_FALSE(exists(t / "out/jre/hard-out"));
  EXPECT_EQ(readFile(t / "out/jre/many/0").value, "m");
  EXPECT_EQ(readFile(t / "out/jre/many/2999").value, "m");
}

// The same for the Java archive: over-long names fail the unpacking.
TEST(HostileJavaArchive, OverLongNamesFail) {
  const std::string cases[] = {
      "jdk/" + std::string(300, 'n'),
      "jdk/" + std::string(5000, 'd') + "/x",
  };
  for (const auto& name : cases) {
    SCOPED_TRACE(name.size());
    TempDir t;
    plantCanary(t / "canary");
    must(writeFile(t / "jre.tar.gz", makeTarGz({{"jdk/", "", 0755, '5'}, {name, "too long"}})));
    auto before = treeSnapshot(t.path(), {"out"});
    Error err = untarStrip(t / "jre.tar.gz", t / "out/jre");
    if (!err) {
      ADD_FAILURE() << "an over-long name was dropped without a word";
      continue;
    }
    expectSystemWords(err);
    EXPECT_EQ(treeChanges(before, treeSnapshot(t.path(), {"out"})), std::vector<std::string>{});
  }
}

// Manifests from the site whose names are paths, through the real program.
class HostileManifest : public ::testing::Test, protected E2ESandbox {
 protected:
  void SetUp() override {
    site.neoforge = "21.1.999";
    site.mods = {{"ok.jar", "fine"}};
    writeFakeSite(site);
    // The built-in manifest (in force when the site's is refused) names
    // NeoForge 21.1.268 and mods on the internet: its installer is served but
    // refuses to run, so such a run ends before any mod is fetched.
    std::string builtin = site.root + "/maven/releases/net/neoforged/neoforge/21.1.268";
    must(makeDirs(builtin));
    must(writeFile(builtin + "/neoforge-21.1.268-installer.jar", "PK built-in"));
    must(makeDirs(gameDir + "/versions"));
    StandInJava java;  // runs only the test's own NeoForge installer
    java.neoforge = site.neoforge;
    java.jarNeeds = "stand-in";
    must(writeStandInJava(dir / ("bin/" + javaFileName()), java));
    plantCanary(dir / "canary");
    plantCanary(gameDir + "/canary");
  }
};

TEST_F(HostileManifest, PathNamesWriteNothingOutside) {
  struct Case {
    const char* key;  // "file" is the mod's
    std::string value;
  } cases[] = {
      {"file", "../../canary/x"},
      {"file", "../../../canary/x"},
      {"file", dir / "canary/abs.jar"},
      {"file", "a\\b.jar"},
      {"id", "../canary"},
      {"id", dir / "canary"},
      {"versionName", "../../canary/x"},
      {"versionName", dir / "canary/v"},
  };
  const std::vector<std::string> ours = {
      "site",           "data",        "tmp",          "home",
      "mc/brisvaldine", "mc/versions", "mc/libraries", "mc/launcher_profiles.json"};
  for (const auto& c : cases) {
    Json m = parseJson(readFile(site.root + "/pack/pack.json").value).value;
    if (std::string(c.key) == "file") {
      m["mods"][0]["file"] = c.value;
    } else {
      m[c.key] = c.value;
    }
    must(writeFile(site.root + "/pack/pack.json", writeJson(m)));
    auto before = treeSnapshot(dir.path(), ours);
    ProgramRun r = run("tlauncher");
    EXPECT_EQ(treeChanges(before, treeSnapshot(dir.path(), ours)), std::vector<std::string>{})
        << c.key << " = " << c.value << "\n"
        << r.out << r.err;
    EXPECT_NE(r.err.find("pack.json с сайта битый: поле \"" + std::string(c.key) + "\""),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.status, 1) << r.out;
    writeFakeSite(site);
  }
}

}  // namespace
