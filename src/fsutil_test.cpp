#include "fsutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "testsupport_files.h"
#include "testsupport_paths.h"

namespace {

namespace fs = std::filesystem;

std::string linkText(const std::string& path) {
  std::error_code ec;
  return fs::read_symlink(path, ec).string();
}

// Every entry of a folder, for "nothing was left behind".
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A rewritten file keeps its permission bits, whatever the umask would have
// made of them; a new one gets the mode asked for, less the umask.
TEST(ReplaceFile, KeepsTheModeOfAnExistingFile) {
  SKIP_WITHOUT_POSIX("permission bits");
  TempDir t;
  mode_t oldMask = setUmask(022);
  for (mode_t mode : {0600, 0640, 0666, 0755, 0400}) {
    SCOPED_TRACE(mode);
    std::string path = t / "settings.json";
    must(writeFile(path, "old"));
    ASSERT_TRUE(setFileMode(path, mode));
    Error err = replaceFile(path, "new");
    ASSERT_FALSE(err) << err.text();
    EXPECT_EQ(readFile(path).value, "new");
    EXPECT_EQ(fileMode(path), mode);
    EXPECT_EQ(entries(t.path()), std::vector<std::string>{"settings.json"});
    fs::remove(path);
  }
  must(replaceFile(t / "new", "new", 0666));
  EXPECT_EQ(fileMode(t / "new"), 0644u);
  setUmask(oldMask);
}

// A link stays the link the player made, and the file it leads to gets the
// bytes: through a relative link, an absolute one, a chain of two, and a link
// whose file is not there yet. The temporary file is made beside that file,
// so a folder in the way beside the link changes nothing.
TEST(ReplaceFile, ALinkStaysALinkAndItsTargetGetsTheBytes) {
  SKIP_WITHOUT_POSIX("symbolic links a user may make");
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // (link, what it says), made in order
    const char* real;                                        // where the bytes must land
    bool realExists;
  };
  const Case cases[] = {
      {"relative", {{"game/servers.dat", "../shared/servers.dat"}}, "shared/servers.dat", true},
      {"absolute", {{"game/servers.dat", "@/shared/servers.dat"}}, "shared/servers.dat", true},
      {"chain",
       {{"game/servers.dat", "servers.link"}, {"game/servers.link", "../shared/servers.dat"}},
       "shared/servers.dat",
       true},
      {"dangling", {{"game/servers.dat", "../shared/new.dat"}}, "shared/new.dat", false},
  };
  mode_t oldMask = setUmask(022);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    must(makeDirs(t / "game"));
    must(makeDirs(t / "shared"));
    must(makeDirs(t / "game/servers.dat.tmp"));  // in the way only beside the link
    if (c.realExists) {
      must(writeFile(t / c.real, "old"));
      ASSERT_TRUE(setFileMode(t / c.real, 0600));
    }
    for (auto [link, to] : c.links) {
      if (to[0] == '@') to = t.path() + to.substr(1);
      ASSERT_TRUE(makeSymlink(to, t / link));
    }
    Error err = replaceFile(t / "game/servers.dat", "new");
    ASSERT_FALSE(err) << err.text();
    for (auto [link, to] : c.links) {
      if (to[0] == '@') to = t.path() + to.substr(1);
      EXPECT_EQ(linkText(t / link), to) << link;
    }
    EXPECT_EQ(readFile(t / c.real).value, "new");
    EXPECT_EQ(fileMode(t / c.real), c.realExists ? 0600u : 0644u);
    EXPECT_EQ(entries(t / "shared"),
              std::vector<std::string>{fs::path(c.real).filename().string()});
  }
  setUmask(oldMask);
}

// A replacement that fails leaves the old bytes where they were, and no
// temporary file: a folder in the way of the temporary file, writes that
// fail (the disk is full), a loop of links.
TEST(ReplaceFile, AFailureKeepsTheOldBytes) {
  SKIP_WITHOUT_POSIX("symbolic links a user may make, nor /dev/full");
  TempDir t;
  must(makeDirs(t / "shared"));
  must(writeFile(t / "shared/options.txt", "old"));
  ASSERT_TRUE(makeSymlink("shared/options.txt", t / "options.txt"));

  must(makeDirs(t / "shared/options.txt.tmp"));
  Error err = replaceFile(t / "options.txt", "new");
  EXPECT_EQ(err.text(), "open " + t / "shared/options.txt.tmp" + ": Is a directory");
  EXPECT_EQ(readFile(t / "options.txt").value, "old");
  fs::remove(t / "shared/options.txt.tmp");

  ASSERT_TRUE(makeSymlink("/dev/full", t / "shared/options.txt.tmp"));
  err = replaceFile(t / "options.txt", "new");
  EXPECT_EQ(err.text(), "write " + t / "shared/options.txt.tmp" + ": No space left on device");
  EXPECT_EQ(readFile(t / "options.txt").value, "old");
  EXPECT_EQ(entries(t / "shared"), std::vector<std::string>{"options.txt"});
  EXPECT_EQ(linkText(t / "options.txt"), "shared/options.txt");

  ASSERT_TRUE(makeSymlink("loop-b", t / "loop-a"));
  ASSERT_TRUE(makeSymlink("loop-a", t / "loop-b"));
  err = replaceFile(t / "loop-a", "new");
  EXPECT_EQ(err.text(), "open " + t / "loop-a" + ": Too many levels of symbolic links");
  EXPECT_EQ(linkText(t / "loop-a"), "loop-b");
  EXPECT_EQ(linkText(t / "loop-b"), "loop-a");
}

// The streaming form, as downloads and copies use it: nothing changes at the
// target until the commit, and an abandoned replacement leaves nothing.
TEST(ReplaceFile, StreamedReplacementTouchesNothingBeforeItsCommit) {
  SKIP_WITHOUT_POSIX("symbolic links a user may make, nor permission bits");
  TempDir t;
  must(writeFile(t / "real.jar", "old"));
  ASSERT_TRUE(setFileMode(t / "real.jar", 0600));
  ASSERT_TRUE(makeSymlink("real.jar", t / "mod.jar"));

  Result<Replacement> r = beginReplace(t / "mod.jar", 0666, ".part");
  ASSERT_FALSE(r.err) << r.err.text();
  EXPECT_EQ(r.value.target, t / "real.jar");
  EXPECT_EQ(r.value.tmp, t / "real.jar.part");
  EXPECT_EQ(fileMode(r.value.tmp), 0600u) << "the player's bytes in a file others may read";
  must(writeAll(r.value.fd, "new", r.value.tmp));
  EXPECT_EQ(readFile(t / "mod.jar").value, "old");
  abandonReplace(r.value);
  EXPECT_EQ(entries(t.path()), (std::vector<std::string>{"mod.jar", "real.jar"}));
  EXPECT_EQ(readFile(t / "mod.jar").value, "old");

  r = beginReplace(t / "mod.jar", 0666, ".part");
  ASSERT_FALSE(r.err) << r.err.text();
  must(writeAll(r.value.fd, "new", r.value.tmp));
  must(commitReplace(r.value, false));
  EXPECT_EQ(readFile(t / "mod.jar").value, "new");
  EXPECT_EQ(linkText(t / "mod.jar"), "real.jar");
  EXPECT_EQ(fileMode(t / "real.jar"), 0600u);
  EXPECT_EQ(entries(t.path()), (std::vector<std::string>{"mod.jar", "real.jar"}));
}

TEST(FinalTarget, FollowsOnlyTheLinksAtTheEnd) {
  SKIP_WITHOUT_POSIX("symbolic links a user may make");
  TempDir t;
  must(makeDirs(t / "real"));
  ASSERT_TRUE(makeSymlink("real", t / "dir-link"));
  ASSERT_TRUE(makeSymlink("x", t / "real/a"));
  // A link in a folder above is left to the system; a relative link is read
  // from the folder of the link, as the system reads it.
  EXPECT_EQ(finalTarget(t / "dir-link/a").value, t / "dir-link/x");
  EXPECT_EQ(finalTarget(t / "dir-link/plain").value, t / "dir-link/plain");
  EXPECT_EQ(finalTarget("relative").value, "relative");
  ASSERT_TRUE(makeSymlink("elsewhere/f", t / "real/b"));
  EXPECT_EQ(finalTarget(t / "real/b").value, t / "real/elsewhere/f");
}

}  // namespace

namespace {

// The lexical clean: doubled separators, "." and ".." folded; a rooted path
// never climbs above "/"; a relative one keeps the ".." it can't fold.
TEST(PathNames, CleanPath) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "."},
      {".", "."},
      {"./", "."},
      {"/", "/"},
      {"//", "/"},
      {"a//b///c/", "a/b/c"},
      {"a/./b/.", "a/b"},
      {"a/b/../c", "a/c"},
      {"a/..", "."},
      {"a/../..", ".."},
      {"../../a", "../../a"},
      {"/..", "/"},
      {"/../../etc/passwd", "/etc/passwd"},
      {"/mc/brisvaldine/../../x", "/x"},
      {"...", "..."},
      {"a/.../b", "a/.../b"},
      {"a\\..\\b", "a\\..\\b"},  // a backslash is no separator here
      {std::string(300, 'n') + "/" + std::string(300, 'm'),
       std::string(300, 'n') + "/" + std::string(300, 'm')},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(cleanPath(path), want) << path;
}

// Joining: empty parts are skipped, and an absolute later part stays below
// the earlier ones. ".." in a part is folded like any other, which is why
// names from outside are checked with plainFileName before they are joined.
TEST(PathNames, JoinPath) {
  struct Case {
    std::vector<std::string> parts;
    std::string want;
  } cases[] = {
      {{}, ""},
      {{"", ""}, ""},
      {{"/mc"}, "/mc"},
      {{"/mc", ""}, "/mc"},
      {{"", "mods"}, "mods"},
      {{"/mc", "mods", "a.jar"}, "/mc/mods/a.jar"},
      {{"/mc/", "/mods/", "a.jar"}, "/mc/mods/a.jar"},
      {{"/mc", "/etc/passwd"}, "/mc/etc/passwd"},
      {{"/mc", "//etc"}, "/mc/etc"},
      {{"/mc", "."}, "/mc"},
      {{"/mc", "./a"}, "/mc/a"},
      {{"/mc", ".."}, "/"},
      {{"/mc/brisvaldine", "../x"}, "/mc/x"},
      {{"mc", "../../x"}, "../x"},
      {{".", "a"}, "a"},
      {{"/mc", std::string(255, 'n')}, "/mc/" + std::string(255, 'n')},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& p : c.parts) shown += "[" + p + "]";
    std::string got;
    switch (c.parts.size()) {
      case 0: got = joinPath({}); break;
      case 1: got = joinPath({c.parts[0]}); break;
      case 2: got = joinPath({c.parts[0], c.parts[1]}); break;
      default: got = joinPath({c.parts[0], c.parts[1], c.parts[2]}); break;
    }
    EXPECT_EQ(got, c.want) << shown;
  }
}

// A plain name is one element of a path: nothing that climbs, roots,
// separates (either slash) or ends the text early.
TEST(PathNames, PlainFileName) {
  const std::pair<std::string, bool> cases[] = {
      {"a.jar", true},
      {"beta mod's 1.0.jar", true},
      {"...", false},  // Windows drops a name's trailing dots: refused everywhere
      {"..a", true},
      {".hidden", true},
      {"Брисвальдина", true},
      {std::string(255, 'n'), true},
      {std::string(5000, 'n'), true},  // the file system, not the name check, refuses it
      {"", false},
      {".", false},
      {"..", false},
      {"/", false},
      {"/etc", false},
      {"a/b", false},
      {"../a", false},
      {"a/", false},
      {"\\", false},
      {"a\\b", false},
      {"..\\a", false},
      {std::string("a\0b", 3), false},
      {std::string("\0", 1), false},
      {std::string("a.jar\0", 6), false},
  };
  for (const auto& [name, want] : cases) {
    EXPECT_EQ(plainFileName(name), want) << "\"" << name << "\" (" << name.size() << " bytes)";
  }
}

}  // namespace
