/*
 * Checks the rules of the three systems on one machine, by scripting a fake host and comparing
 * paths, commands and answers with fixed expectations. Creating a fake makes host() return it, so
 * a test scripts replies, files or environment first, then calls a rule directly or through
 * host(), and last reads back what the fake recorded. macOS and Linux share a table of function
 * pointers and the Machine fixture; Windows has its own fixture, which scripts native answers
 * where the other two run programs. A few tests near the middle use no fake: they start real child
 * processes or check a plain string function.
 */
#include "host_systems.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fsutil.h"
#include "mode.h"
#include "testsupport_host.h"
#include "testsupport_paths.h"

namespace {

using ::testing::ElementsAre;

// One system's rules, as the tables below call them.
struct SystemCase {
  // Printed when a check fails, because a function pointer would not tell which system's rule was
  // wrong.
  const char* name;
  // Plain function pointers are enough here because the systems' rules are static members that
  // take the Host as an argument, so rules of different types fit in one array and no System
  // object is needed.
  std::string (*gameDir)(Host&);
  bool (*launcherRunning)(Host&);
  std::vector<std::string> (*officialMarks)(Host&, const std::string&);
  std::vector<std::string> (*tlauncherMarks)(Host&, const std::string&);
  std::vector<std::string> (*javaCandidates)(Host&, const std::string&, const std::string&);
};
// Fills a SystemCase from a system type, so that adding a system to the table takes one line and a
// rule with a changed signature stops the build here.
template <class System>
SystemCase systemCase(const char* name) {
  // The values are matched to the fields by position. officialMarks and tlauncherMarks have the
  // same type, so swapping those two would still compile and quietly test each under the other's
  // name.
  return {name,
          System::gameDir,
          System::launcherRunning,
          System::officialMarks,
          System::tlauncherMarks,
          System::javaCandidates};
}
// The order matters: systemNamed picks by index, and GameDirectoryOverride keeps its default
// folders in an array with the same order. A new system goes at the end, or both places change
// with it.
const SystemCase hosts[] = {systemCase<DarwinSystem>("darwin"), systemCase<LinuxSystem>("linux")};
// Whatever is not exactly "darwin" gets Linux's rules, so a mistyped name in a test table does not
// fail by itself but checks the wrong system.
const SystemCase& systemNamed(const std::string& name) {
  return name == "darwin" ? hosts[0] : hosts[1];
}

// Writes a small script and then sets its execute bits. Linux's search of PATH skips a file
// without them, which EachLinuxProgramOnPath checks with a plain touch of the same name.
void makeProgram(const std::string& path) {
  touch(path, "#!/bin/sh\n");
  chmod(path.c_str(), 0755);
}

// A scratch home and system root, with the environment pointed at them.
struct Machine {
  // Has to stay the first member: the others build their paths from tmp in declaration order, and
  // being destroyed in reverse order they are gone before the folder is.
  TempDir tmp;
  // System paths such as /Applications or /opt are looked up under this root, so a launcher
  // installed on the machine that runs the tests cannot change a result.
  FakeHost fake{tmp / "root"};
  ScopedEnv home{"HOME", tmp / "home"};
  // nullopt removes the variable, which differs from setting it to an empty string. Without this
  // and the next two lines a developer's own settings would leak into the expected paths.
  ScopedEnv mc{"BRISVALDINE_MC_DIR", std::nullopt};
  ScopedEnv xdg{"XDG_DATA_HOME", std::nullopt};
  ScopedEnv javaHome{"JAVA_HOME", std::nullopt};
  // The folder is not made here, so a search of PATH finds nothing until a test puts a program
  // into bin.
  ScopedEnv path{"PATH", tmp / "bin"};
  std::string homeDir() const { return tmp / "home"; }
  std::string root() const { return tmp / "root"; }
};

// Covers reading a byte count from sysctl's text and rounding it to GiB. 1610612736 bytes is
// exactly 1.5 GiB and gives 2, one byte less gives 1. Two kinds of failure differ: a command that
// fails or can't start gives the default of 8, while a successful one whose text is no number, or
// one too large for 64 bits, gives 0. The largest int64_t must round up to 8589934592, so adding
// half a GiB before dividing would overflow.
TEST(PlatformMemory, DarwinSysctl) {
  struct Case {
    std::optional<std::string> reply;  // nullopt: sysctl can't be started
    // A status other than 0 outweighs the text: 17179869184 bytes with status 1 gives 8, not 16.
    int status;
    int64_t want;
  } cases[] = {
      {"8589934592\n", 0, 8},
      {"17179869184", 0, 16},
      {"536870911", 0, 0},
      {"536870912", 0, 1},
      {"1610612736", 0, 2},
      {" 1610612735 \n", 0, 1},
      {"9223372036854775807", 0, 8589934592},
      {"99999999999999999999", 0, 0},
      {"lots", 0, 0},
      {"", 0, 0},
      {"17179869184", 1, 8},
      {std::nullopt, 0, 8},
  };
  for (const auto& c : cases) {
    FakeHost fake;
    // With no reply scripted the fake acts as if the program were not there, which is how the
    // nullopt row gets its failure.
    if (c.reply) fake.reply("sysctl", *c.reply, c.status);
    EXPECT_EQ(DarwinSystem::memoryGB(host()), c.want)
        << c.reply.value_or("(missing)") << " " << c.status;
    // One call even in the failing rows: the rule neither tries again nor asks another program. It
    // is an ASSERT because the next line indexes the first call.
    ASSERT_EQ(fake.calls().size(), 1u);
    EXPECT_THAT(fake.calls()[0].args, ElementsAre("-n", "hw.memsize"));
  }
}

// The same rounding from a figure in kB: 16303136 / 1048576 is about 15.55 and gives 16, and
// 524288 is exactly half a GiB and gives 1. The line is found by its name wherever it stands, and
// a last line without a newline counts. Unlike on macOS, a figure that can't be read gives 8
// rather than 0, and so does one without its kB unit.
TEST(PlatformMemory, LinuxMeminfo) {
  struct Case {
    std::optional<std::string> meminfo;  // nullopt: no /proc/meminfo
    int64_t want;
  } cases[] = {
      {"MemTotal:        8388608 kB\nMemFree:  100 kB\n", 8},
      {"MemFree:  100 kB\nMemTotal:       16303136 kB\n", 16},
      {"MemTotal: 524287 kB\n", 0},
      {"MemTotal: 524288 kB\n", 1},
      {"MemTotal: 1572864 kB", 2},
      {"MemTotal: lots kB\n", 8},
      {"MemTotal: 8388608\n", 8},
      {"MemFree: 100 kB\n", 8},
      {std::nullopt, 8},
  };
  for (const auto& c : cases) {
    // A new root for each row, so the row without a meminfo file does not find the one the row
    // before it wrote.
    TempDir root;
    FakeHost fake(root.path());
    if (c.meminfo) touch(root / "proc/meminfo", *c.meminfo);
    EXPECT_EQ(LinuxSystem::memoryGB(host()), c.want) << c.meminfo.value_or("(missing)");
  }
}

// Checks that the override changes two rules together: it replaces the game folder, and it makes
// launcherRunning answer false even while a launcher is in the process list. An empty value counts
// as unset.
TEST(PlatformPaths, GameDirectoryOverride) {
  Machine m;
  // In the order of hosts, since the loop below uses one index for both.
  const std::string defaults[] = {m.homeDir() + "/Library/Application Support/minecraft",
                                  m.homeDir() + "/.minecraft"};
  // One listing that holds a matching line for each of the two systems, so launcherRunning's
  // answer depends on the override alone.
  m.fake.reply(
      "ps", "/Applications/Minecraft.app/Contents/MacOS/launcher\n/usr/bin/minecraft-launcher\n");
  struct Case {
    std::optional<std::string> value;
    bool overridden;
  } cases[] = {{"/tmp/mc", true}, {"", false}, {std::nullopt, false}};
  for (const auto& c : cases) {
    // Lives for one round of the loop, so the values do not pile up, and it stands over the unset
    // variable of the Machine fixture.
    ScopedEnv env("BRISVALDINE_MC_DIR", c.value);
    for (size_t i = 0; i < 2; i++) {
      const SystemCase& sys = hosts[i];
      EXPECT_EQ(sys.gameDir(m.fake), c.overridden ? *c.value : defaults[i]) << sys.name;
      EXPECT_EQ(sys.launcherRunning(m.fake), !c.overridden) << sys.name;
    }
  }
}

// Follows the installer's folder from the user's data folder down to the log file and the
// downloaded Java. The first half only compares paths; the second half really creates a folder, so
// it first moves everything under the scratch directory.
TEST(PlatformPaths, InstallerFolder) {
  Machine m;
  EXPECT_EQ(DarwinSystem::userCacheDir(host()), m.homeDir() + "/Library/Application Support");
  EXPECT_EQ(LinuxSystem::userCacheDir(host()), m.homeDir() + "/.local/share");
  {
    // A relative value is ignored, as the XDG base directory specification asks, and the default
    // under the home folder is used. Otherwise the folder would depend on where the installer was
    // started.
    ScopedEnv relative("XDG_DATA_HOME", "data");
    EXPECT_EQ(LinuxSystem::userCacheDir(host()), m.homeDir() + "/.local/share");
  }
  {
    // Linux's rules read the variable alone: an absolute value is the folder.
    ScopedEnv absolute("XDG_DATA_HOME", "/media/data/xdg");
    EXPECT_EQ(LinuxSystem::userCacheDir(host()), "/media/data/xdg");
    EXPECT_EQ(LinuxSystem::downloadedJavaExecutable(host(), "brisvaldine"),
              "/media/data/xdg/brisvaldine-installer/jre/bin/java");
  }
  // The calls below make folders on the disk, so the variable has to point into the scratch folder
  // before them.
  ScopedEnv xdg("XDG_DATA_HOME", m.tmp / "xdg");

  // The host's own table decides where the folder goes; either way it is
  // made when asked for, and the log file is not.
  std::string tools = host().userCacheDir() + "/brisvaldine-installer";
  // Must run before logPath: asking for the log's path is what creates the folder, and the check
  // after that call shows the change.
  EXPECT_FALSE(exists(tools));
  EXPECT_EQ(logPath("brisvaldine"), tools + "/install.log");
  EXPECT_TRUE(exists(tools));
  EXPECT_FALSE(exists(tools + "/install.log"));
  // Asking again when the folder already exists gives the same path and is no error.
  EXPECT_EQ(toolsDir("brisvaldine"), tools);

  // On macOS the unpacked runtime is a bundle, so Contents/Home comes between jre and bin; on
  // Linux bin lies directly in jre.
  EXPECT_EQ(DarwinSystem::downloadedJavaExecutable(host(), "brisvaldine"),
            m.homeDir() +
                "/Library/Application Support/brisvaldine-installer/jre/Contents/Home/bin/java");
}

// Shows how one line of ps is matched. On macOS the whole trimmed line has to end in the
// launcher's path inside its bundle, with the same case. On Linux only the first word counts, and
// its last path component must be exactly minecraft-launcher: arguments after it do no harm, while
// "vim /opt/minecraft-launcher/minecraft-launcher" is an editor and does not match. Output that
// came with a failing status is not used.
TEST(PlatformLaunchers, RunningLines) {
  struct Case {
    const char* host;
    std::string ps;
    int status;
    bool want;
  } cases[] = {
      {"darwin", "/sbin/launchd\n  /Applications/Minecraft.app/Contents/MacOS/launcher  \n", 0,
       true},
      {"darwin", "/Users/a/Applications/Minecraft.app/Contents/MacOS/launcher", 0, true},
      {"darwin", "/Applications/Minecraft.app/Contents/MacOS/launcherX\n", 0, false},
      {"darwin", "/Applications/Minecraft.app/Contents/MacOS/Launcher\n", 0, false},
      {"darwin", "Minecraft.app/Contents/MacOS/launcher\n", 0, true},
      {"darwin", "/Applications/Minecraft.app/Contents/MacOS/launcher\n", 1, false},
      {"linux", "/sbin/init\n  /opt/minecraft-launcher/minecraft-launcher --workDir x  \n", 0,
       true},
      {"linux", "minecraft-launcher", 0, true},
      {"linux", "\tminecraft-launcher\t-v\n", 0, true},
      {"linux", "/usr/bin/xminecraft-launcher\n", 0, false},
      {"linux", "/opt/minecraft-launcher/minecraft-launcher-helper\n", 0, false},
      {"linux", "vim /opt/minecraft-launcher/minecraft-launcher\n", 0, false},
      {"linux", "/minecraft-launcher\n", 0, true},
      {"linux", "minecraft-launcher\n", 1, false},
  };
  for (const auto& c : cases) {
    Machine m;
    m.fake.reply("ps", c.ps, c.status);
    EXPECT_EQ(systemNamed(c.host).launcherRunning(m.fake), c.want) << c.host << ": " << c.ps;
    ASSERT_EQ(m.fake.calls().size(), 1u);
    // The two systems ask for different columns, which is why their matching differs: comm= has no
    // arguments, so the line can be compared to its end, while args= is the full command line and
    // has to be cut at the first blank. The "=" with nothing after it drops the heading line.
    if (std::string(c.host) == "darwin") {
      EXPECT_THAT(m.fake.calls()[0].args, ElementsAre("-axo", "comm="));
    } else {
      EXPECT_THAT(m.fake.calls()[0].args, ElementsAre("-eo", "args="));
    }
  }
}

// ElementsAre checks both the order and that nothing else is listed. The game folder is never made
// here, so the marks are places to look at and not places already found; a caller passes them to
// something like firstExisting.
TEST(PlatformLaunchers, MarksInOrder) {
  Machine m;
  std::string game = m.tmp / "game";
  EXPECT_THAT(DarwinSystem::officialMarks(host(), game),
              ElementsAre(game + "/launcher_profiles.json",
                          game + "/launcher_profiles_microsoft_store.json",
                          m.root() + "/Applications/Minecraft.app"));
  EXPECT_THAT(
      DarwinSystem::tlauncherMarks(host(), game),
      ElementsAre(game + "/TlauncherProfiles.json", m.root() + "/Applications/TLauncher.app",
                  m.homeDir() + "/Library/Application Support/tlauncher"));
}

// Linux's marks end with the launchers' programs on PATH, which Linux's
// rules look for as POSIX paths with the execute bit.
TEST(PlatformLaunchers, LinuxMarksInOrder) {
  SKIP_WITHOUT_POSIX("execute bits, nor a PATH of POSIX folders");
  Machine m;
  std::string game = m.tmp / "game";
  // The PATH mark is a search result, not a fixed path, so the programs have to exist before the
  // rules are asked.
  makeProgram(m.tmp / "bin/minecraft-launcher");
  makeProgram(m.tmp / "bin/tlauncher");
  EXPECT_THAT(LinuxSystem::officialMarks(host(), game),
              ElementsAre(game + "/launcher_profiles.json",
                          game + "/launcher_profiles_microsoft_store.json",
                          m.root() + "/opt/minecraft-launcher/minecraft-launcher",
                          m.tmp / "bin/minecraft-launcher"));
  EXPECT_THAT(LinuxSystem::tlauncherMarks(host(), game),
              ElementsAre(game + "/TlauncherProfiles.json", m.homeDir() + "/.tlauncher",
                          m.tmp / "bin/tlauncher"));
}

// One launcher mark made alone (under the scratch folder; a name ending in
// "/" is a folder, in "*" a program, "" is nothing), and whether the host's
// rules then find the launcher.
struct MarkCase {
  // Passed to systemNamed, so the value is "darwin" or "linux".
  const char* host;
  const char* which;  // "official" or "tlauncher"
  const char* made;
  // Passes "" as the game folder. The rows that set it make the launcher program itself, which
  // must be found without any game folder.
  bool gameDirEmpty;
  bool want;
};
// Makes one thing in a new scratch folder, asks one system for its marks and checks whether one of
// them exists. With a single thing made, a true answer can come from that mark alone.
void expectMark(const MarkCase& c) {
  Machine m;
  std::string made = c.made;
  // The last character picks the kind and "*" is cut off before use: "bin/tlauncher*" becomes an
  // executable file bin/tlauncher, while "home/.tlauncher/" becomes a folder.
  if (made.ends_with("/")) {
    must(makeDirs(m.tmp / made));
  } else if (made.ends_with("*")) {
    makeProgram(m.tmp / made.substr(0, made.size() - 1));
  } else if (!made.empty()) {
    touch(m.tmp / made);
  }
  const SystemCase& sys = systemNamed(c.host);
  std::string game = c.gameDirEmpty ? "" : m.tmp / "game";
  auto marks = std::string(c.which) == "official" ? sys.officialMarks(m.fake, game)
                                                  : sys.tlauncherMarks(m.fake, game);
  // Only existence is compared, not which mark was found; the order is checked by the MarksInOrder
  // tests.
  EXPECT_EQ(!firstExisting(marks).empty(), c.want) << c.host << " " << c.which << " " << made;
}

// The false rows draw the borders: on macOS an application in the user's own Applications folder
// is not a mark, and on Linux the official launcher's profile file does not count for the other
// launcher.
TEST(PlatformLaunchers, EachMarkAlone) {
  const MarkCase cases[] = {
      {"darwin", "official", "game/launcher_profiles.json", false, true},
      {"darwin", "official", "game/launcher_profiles_microsoft_store.json", false, true},
      {"darwin", "official", "root/Applications/Minecraft.app/", true, true},
      {"darwin", "official", "home/Applications/Minecraft.app/", false, false},
      {"darwin", "official", "", false, false},
      {"darwin", "tlauncher", "game/TlauncherProfiles.json", false, true},
      {"darwin", "tlauncher", "root/Applications/TLauncher.app/", false, true},
      {"darwin", "tlauncher", "home/Library/Application Support/tlauncher/", false, true},
      {"darwin", "tlauncher", "home/Applications/TLauncher.app/", false, false},
      {"linux", "official", "game/launcher_profiles.json", false, true},
      {"linux", "official", "game/launcher_profiles_microsoft_store.json", false, true},
      {"linux", "official", "root/opt/minecraft-launcher/minecraft-launcher", true, true},
      {"linux", "official", "", false, false},
      {"linux", "tlauncher", "game/TlauncherProfiles.json", false, true},
      {"linux", "tlauncher", "home/.tlauncher/", false, true},
      {"linux", "tlauncher", "game/launcher_profiles.json", false, false},
  };
  for (const auto& c : cases) expectMark(c);
}

// Kept apart from EachMarkAlone because these rows need execute bits, and skipping them must not
// skip the rows that run everywhere.
TEST(PlatformLaunchers, EachLinuxProgramOnPath) {
  SKIP_WITHOUT_POSIX("execute bits, nor a PATH of POSIX folders");
  const MarkCase cases[] = {
      {"linux", "official", "bin/minecraft-launcher*", false, true},
      {"linux", "official", "bin/minecraft-launcher", false, false},  // not executable
      {"linux", "tlauncher", "bin/tlauncher*", false, true},
  };
  for (const auto& c : cases) expectMark(c);
}

// The mode's text has to match exactly: "tlauncher" picks that launcher, while "TLauncher" with
// capitals and an empty text both end up at the official one.
TEST(PlatformLaunchers, OpenLauncherNames) {
  struct Case {
    const char* mode;
    const char* darwinApp;
    const char* linuxProgram;
  } cases[] = {
      {"tlauncher", "TLauncher", "tlauncher"},
      {"TLauncher", "Minecraft", "minecraft-launcher"},
      {"official", "Minecraft", "minecraft-launcher"},
      {"", "Minecraft", "minecraft-launcher"},
  };
  for (const auto& c : cases) {
    FakeHost fake;
    // Only open needs a reply, since its exit status decides the answer. A detached start succeeds
    // on the fake until detachedStarts(false) is called.
    fake.reply("open", "");
    EXPECT_TRUE(DarwinSystem::openLauncher(host(), parseInstallMode(c.mode)));
    EXPECT_TRUE(LinuxSystem::openLauncher(host(), parseInstallMode(c.mode)));
    auto calls = fake.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].program, "open");
    EXPECT_THAT(calls[0].args, ElementsAre("-a", c.darwinApp)) << c.mode;
    // macOS waits for open to end and can therefore see its failure. Linux starts the launcher
    // itself detached, so that it need not end before the rule returns; only a failure to start is
    // seen.
    EXPECT_FALSE(calls[0].detached);
    EXPECT_EQ(calls[1].program, c.linuxProgram) << c.mode;
    EXPECT_TRUE(calls[1].args.empty());
    EXPECT_TRUE(calls[1].detached);
  }
  // A later fake takes over host() while the earlier one still exists, so the two calls below
  // reach this one.
  FakeHost failing;
  failing.reply("open", "LSOpenURLsWithRole() failed", 1);
  failing.detachedStarts(false);
  EXPECT_FALSE(DarwinSystem::openLauncher(host(), InstallMode::Official));
  EXPECT_FALSE(LinuxSystem::openLauncher(host(), InstallMode::Official));
}

// macOS asks the application to quit by name and needs no process list. Linux lists processes with
// their ids, keeps those whose first word names the launcher, and sends them one TERM signal
// together. Of the listing below 812, 813 and 914 are left: 900 is an editor and "x12" is no
// number.
TEST(PlatformLaunchers, CloseLauncher) {
  FakeHost fake;
  // The lines with 0 and -1 name the launcher and must still be dropped: to kill, 0 means the
  // sender's own process group and -1 every process it may signal.
  fake.reply("ps",
             "    1 /sbin/init\n"
             "  812 /opt/minecraft-launcher/minecraft-launcher\n"
             "  813 /opt/minecraft-launcher/minecraft-launcher --type=renderer\n"
             "  900 vim minecraft-launcher\n"
             "    0 minecraft-launcher\n"
             "   -1 minecraft-launcher\n"
             "  x12 minecraft-launcher\n"
             "  914 minecraft-launcher\n");
  fake.reply("osascript", "");
  DarwinSystem::closeLauncher(host());
  LinuxSystem::closeLauncher(host());
  auto calls = fake.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].program, "osascript");
  EXPECT_THAT(calls[0].args, ElementsAre("-e", "quit app \"Minecraft\""));
  // Counts the characters of the script, so that a stray one that does not show in the source is
  // noticed: 9 up to the space after app, 9 for the name and 2 quotes.
  EXPECT_EQ(calls[0].args[1].size(), 20u);
  EXPECT_EQ(calls[1].program, "ps");
  EXPECT_THAT(calls[1].args, ElementsAre("-eo", "pid=,args="));
  EXPECT_EQ(calls[2].program, "kill");
  EXPECT_THAT(calls[2].args, ElementsAre("-s", "TERM", "812", "813", "914"));

  // With no launcher in the listing kill must not run at all, because without an id it is a usage
  // error. The single call is ps.
  FakeHost none;
  none.reply("ps", "1 /sbin/init\n");
  LinuxSystem::closeLauncher(host());
  EXPECT_EQ(none.calls().size(), 1u);
}

// Checks the exact argument lists of the desktop commands. The results are not looked at here;
// BrowserOutcome covers those of openBrowser.
TEST(PlatformDesktop, OpenAndAlertArguments) {
  FakeHost fake;
  DarwinSystem::openPath(host(), "/x/install.log");
  DarwinSystem::openBrowser(host(), "http://127.0.0.1:5/#t");
  // The message becomes part of AppleScript source, so its quotes and newline must arrive escaped.
  // Unescaped, the quote before the second word would end the string there.
  DarwinSystem::showError(host(), "Повреждён \"файл\"\nвот");
  LinuxSystem::openPath(host(), "/x/install.log");
  LinuxSystem::openBrowser(host(), "http://127.0.0.1:5/#t");
  // Here the message is an argument of its own and needs no quoting, but the dialog would read <b>
  // as markup without --no-markup, so the text has to arrive unchanged.
  LinuxSystem::showError(host(), "Повреждён \"файл\"\n<b>вот</b>");
  auto calls = fake.calls();
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0].program, "open");
  EXPECT_THAT(calls[0].args, ElementsAre("/x/install.log"));
  EXPECT_EQ(calls[1].program, "open");
  EXPECT_THAT(calls[1].args, ElementsAre("http://127.0.0.1:5/#t"));
  EXPECT_EQ(calls[2].program, "osascript");
  EXPECT_THAT(calls[2].args, ElementsAre("-e",
                                         "display alert \"Ошибка установщика\" message \"Повреждён "
                                         "\\\"файл\\\"\\nвот\" as critical"));
  EXPECT_EQ(calls[3].program, "xdg-open");
  EXPECT_THAT(calls[3].args, ElementsAre("/x/install.log"));
  EXPECT_EQ(calls[4].program, "xdg-open");
  EXPECT_THAT(calls[4].args, ElementsAre("http://127.0.0.1:5/#t"));
  EXPECT_EQ(calls[5].program, "zenity");
  EXPECT_THAT(calls[5].args, ElementsAre("--error", "--no-markup", "--title", "Ошибка установщика",
                                         "--text", "Повреждён \"файл\"\n<b>вот</b>"));
}

// Checks which files the search of the runtime folder takes and where its results stand among the
// other candidates. The same tree serves both systems, so only the entries before the walked ones
// differ.
TEST(PlatformJava, CandidatesInOrder) {
  SKIP_WITHOUT_POSIX("symbolic links a user may make");
  Machine m;
  std::string game = m.tmp / "game";
  std::string rt = game + "/runtime";
  // Depth counts from the runtime folder: a/b/c/d/e/f/g/java is 8 levels down.
  touch(rt + "/java-runtime-delta/linux/bin/java");
  touch(rt + "/java-runtime-alpha/bin/java");
  // The deepest file still found: seven folders and the file make 8. The next line adds the folder
  // h, which makes 9, and is left out.
  touch(rt + "/a/b/c/d/e/f/g/java");
  touch(rt + "/a/b/c/d/e/f/g/h/java");
  touch(rt + "/java-runtime-alpha/bin/javac");
  // A folder called java is not a result itself but is still entered, so the file java inside it
  // is found.
  must(makeDirs(rt + "/java-runtime-beta/java"));
  touch(rt + "/java-runtime-beta/java/java");
  // A link that leads nowhere is still listed when it has the right name: the walk goes by names
  // and does not check where a link points.
  ASSERT_TRUE(makeSymlink("/nowhere", rt + "/java-runtime-alpha/java"));
  // A link to a folder is not entered; otherwise the runtime it points at would be listed a second
  // time under this name.
  ASSERT_TRUE(makeSymlink(rt + "/java-runtime-alpha", rt + "/linked"));
  // In the order of the sorted paths, not the order in which the files were made above, so the
  // result does not depend on how the file system lists a folder.
  const std::vector<std::string> walked = {
      rt + "/a/b/c/d/e/f/g/java", rt + "/java-runtime-alpha/bin/java",
      rt + "/java-runtime-alpha/java", rt + "/java-runtime-beta/java/java",
      rt + "/java-runtime-delta/linux/bin/java"};

  m.fake.reply(m.root() + "/usr/libexec/java_home",
               "/Library/Java/JavaVirtualMachines/jdk-21.jdk/Contents/Home\n");
  std::vector<std::string> want = {
      "/Library/Java/JavaVirtualMachines/jdk-21.jdk/Contents/Home/bin/java",
      m.homeDir() +
          "/Library/Application Support/brisvaldine-installer/jre/Contents/Home/bin/java"};
  want.insert(want.end(), walked.begin(), walked.end());
  EXPECT_EQ(DarwinSystem::javaCandidates(host(), game, "brisvaldine"), want);
  // Looks at the last call, so it has to stand directly after the rule that made it.
  EXPECT_THAT(m.fake.calls().back().args, ElementsAre("-v", "21+"));

  // Replaces the reply given above. The command prints its complaint as output, so the rule has to
  // go by the status; without that the message would become a path in the list.
  m.fake.reply(m.root() + "/usr/libexec/java_home",
               "Unable to find any JVMs matching version \"21+\".\n", 1);
  want.erase(want.begin());
  EXPECT_EQ(DarwinSystem::javaCandidates(host(), game, "brisvaldine"), want);

  // With JAVA_HOME unset and no java in PATH, Linux starts with the runtime the installer
  // downloads. It is listed although nothing has created it.
  want = {m.homeDir() + "/.local/share/brisvaldine-installer/jre/bin/java"};
  want.insert(want.end(), walked.begin(), walked.end());
  EXPECT_EQ(LinuxSystem::javaCandidates(host(), game, "brisvaldine"), want);

  makeProgram(m.tmp / "bin/java");
  ScopedEnv javaHome("JAVA_HOME", "/usr/lib/jvm/temurin-21");
  // JAVA_HOME comes before PATH. Both are put in front of the list from the previous check, which
  // shows that the rest keeps its order.
  want.insert(want.begin(), {"/usr/lib/jvm/temurin-21/bin/java", m.tmp / "bin/java"});
  EXPECT_EQ(LinuxSystem::javaCandidates(host(), game, "brisvaldine"), want);
}

// Compares the words used for each system in the installer's state and in the names of Java
// downloads. They are not the same: macOS is "darwin" in the one and "mac" in the other.
TEST(PlatformNames, PerHost) {
  const HostNames& d = DarwinSystem::names();
  const HostNames& l = LinuxSystem::names();
  EXPECT_STREQ(d.stateOS, "darwin");
  EXPECT_STREQ(d.adoptiumOS, "mac");
  EXPECT_STREQ(l.stateOS, "linux");
  EXPECT_STREQ(l.adoptiumOS, "linux");
#if defined(__x86_64__)
  // The processor follows the build and not the system asked about, hence the #if. The same
  // processor is "amd64" in arch and "x64" in adoptiumArch.
  EXPECT_EQ(std::string(l.system) + "/" + l.arch, "linux/amd64");
  EXPECT_EQ(std::string(d.system) + "/" + d.arch, "darwin/amd64");
  EXPECT_STREQ(l.adoptiumArch, "x64");
#endif
#if defined(__linux__)
  // Compares addresses, not text: no fake exists here, so host() is the real host, and names() has
  // to return a reference to one lasting object.
  EXPECT_EQ(&host().names(), &LinuxSystem::names());
#endif
}

// Runs real programs and checks the text and the error separately, because both matter at once: a
// child that prints and then fails still hands over what it printed. Output and error stream share
// one channel, which is why a, b, c and d come in the order written. The printf row shows that no
// shell reads the words: $HOME and * arrive as they are and the empty word is kept. In the stdin
// row cat ends at once instead of waiting for a terminal.
TEST(RunHidden, Outcomes) {
  SKIP_WITHOUT_POSIX("sh, pwd and printf to run");
  TempDir dir;
  struct Case {
    const char* what;
    std::string dir;
    std::string program;
    std::vector<std::string> args;
    std::string output;
    // True for a status other than 0, for death by a signal and for a program that could not be
    // started; in the last case there is no output either.
    bool fails;
  } cases[] = {
      {"merged in order",
       "",
       "sh",
       {"-c", "echo a; echo b >&2; echo c; echo d >&2"},
       "a\nb\nc\nd\n",
       false},
      {"exit status", "", "sh", {"-c", "echo partial; exit 3"}, "partial\n", true},
      {"signal", "", "sh", {"-c", "echo before; kill -9 $$"}, "before\n", true},
      {"missing program", "", "brisvaldine-no-such-program", {}, "", true},
      {"working folder", dir.path(), "pwd", {}, dir.path() + "\n", false},
      {"literal words",
       "",
       "printf",
       {"%s|", "a b", "\"q\" 'x'", "-n", "$HOME", "", "*"},
       "a b|\"q\" 'x'|-n|$HOME||*|",
       false},
      {"stdin is empty", "", "sh", {"-c", "cat; echo end"}, "end\n", false},
  };
  for (const auto& c : cases) {
    auto r = runHidden(c.dir, c.program, c.args);
    EXPECT_EQ(r.value, c.output) << c.what;
    EXPECT_EQ(bool(r.err), c.fails) << c.what << ": " << r.err.text();
  }
}

// A descriptor opened by the parent without close-on-exec would be inherited by a started program,
// which could then hold a socket or file open after the installer has closed it.
TEST(RunHidden, ChildSeesOnlyStandardDescriptors) {
  SKIP_WITHOUT_POSIX("/proc to list a child's descriptors");
  // Inheritable on purpose, like a socket some library opened without
  // close-on-exec.
  int fd = open("/dev/null", O_RDONLY);
  // Makes sure the descriptor is none of the standard three. If one of those had been closed, open
  // would return its number and the check below would prove nothing.
  ASSERT_GT(fd, 2);
  // $$ is the process id of the shell, so the listing is of the child that was started and not of
  // the test.
  auto r = runHidden("", "sh", {"-c", "ls /proc/$$/fd"});
  close(fd);
  EXPECT_FALSE(r.err) << r.err.text();
  EXPECT_EQ(r.value, "0\n1\n2\n");
}

}  // namespace

namespace {

// The runtime folder is walked without following links, its own name
// included: a "runtime" that is a link is not entered. A link higher up (the
// game directory itself, say) is where the player keeps the game and is
// followed as any path is.
TEST(PlatformJava, LinkedRuntimeFolderIsNotEntered) {
  SKIP_WITHOUT_POSIX("symbolic links a user may make");
  Machine m;
  std::string game = m.tmp / "game";
  touch(m.tmp / "elsewhere/bin/java");
  // makeDirs returns an error object that is true on failure, so ASSERT_FALSE here means that the
  // folder was made.
  ASSERT_FALSE(makeDirs(game));
  ASSERT_TRUE(makeSymlink(m.tmp / "elsewhere", game + "/runtime"));
  EXPECT_TRUE(m.fake.findFiles(game + "/runtime", "java", 8).empty());
  // The trailing slash is a case of its own: POSIX resolves a link when the path ends in "/", so a
  // check for a link on the path as given would miss this one.
  EXPECT_TRUE(m.fake.findFiles(game + "/runtime/", "java", 8).empty());
  for (const auto& h : hosts) {
    SCOPED_TRACE(h.name);
    for (const std::string& c : h.javaCandidates(m.fake, game, "brisvaldine")) {
      // Other candidates, such as the downloaded runtime, may be in the list; it is enough that
      // none lies below the linked folder.
      EXPECT_EQ(c.find(game + "/runtime/"), std::string::npos) << c;
    }
  }

  ASSERT_TRUE(makeSymlink(game, m.tmp / "linked-game"));
  // Removes the link and leaves its target alone. Only then can the next line make a real folder
  // under the same name.
  ASSERT_EQ(unlink((game + "/runtime").c_str()), 0);
  touch(game + "/runtime/jre/bin/java");
  // The result keeps the path as the caller wrote it, with linked-game in it, instead of the
  // folder the link leads to.
  EXPECT_EQ(m.fake.findFiles(m.tmp / "linked-game/runtime", "java", 8),
            std::vector<std::string>{m.tmp / "linked-game/runtime/jre/bin/java"});
  // A root that is no folder holds nothing.
  EXPECT_TRUE(m.fake.findFiles(game + "/runtime/jre/bin/java", "java", 8).empty());
}

TEST(AlertQuoting, Table) {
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

// A whole host of another system's rules over the fake machine: what a
// caller sees through host(), with the environment and the home folder
// scripted on the fake alone.
TEST(PlatformPaths, WholeHostOfAnotherSystem) {
  TempDir tmp;
  // Takes over host() with macOS's rules, so the calls below go through the virtual functions of
  // WithSystem and not straight to the static rules.
  FakeHostOf<DarwinSystem> mac(tmp / "root");
  // Sets the home folder on the fake. The process's own HOME is not touched, so no ScopedEnv is
  // needed to put it back.
  mac.setKnownFolder(KnownFolder::Home, "/Users/player");
  mac.setEnv("BRISVALDINE_MC_DIR", std::nullopt);
  EXPECT_STREQ(host().names().stateOS, "darwin");
  EXPECT_EQ(host().gameDir(), "/Users/player/Library/Application Support/minecraft");
  mac.setEnv("BRISVALDINE_MC_DIR", "/Volumes/games/minecraft");
  EXPECT_EQ(host().gameDir(), "/Volumes/games/minecraft");
  EXPECT_FALSE(host().launcherRunning());
  // With the override set launcherRunning answers without running ps. This fails if the process
  // list is asked first and the override looked at afterwards.
  EXPECT_TRUE(mac.calls().empty());
}

// What a system's rules may ask natively, as the fake answers once scripted:
// the rules of a system with a registry and a process list are checked on
// any machine this way.
TEST(FakeMachineNative, ScriptedAnswers) {
  // Starts with the answers of a fake nobody has scripted: an empty folder, no value, an error and
  // a refusal. Rules meet the same answers when a system can't tell something, so their fallbacks
  // can be tested by scripting nothing.
  FakeHost fake;
  EXPECT_EQ(fake.knownFolder(KnownFolder::LocalAppData), "");
  EXPECT_EQ(fake.registryValue(RegistryRoot::CurrentUser, "Software\\Mojang", "Path"),
            std::nullopt);
  EXPECT_TRUE(fake.processes().err);
  EXPECT_FALSE(fake.shellOpen("C:\\log.txt"));

  fake.setKnownFolder(KnownFolder::RoamingAppData, "C:\\Users\\p\\AppData\\Roaming");
  fake.setRegistryValue(RegistryRoot::LocalMachine, "SOFTWARE\\JavaSoft\\JDK\\21.0.2", "JavaHome",
                        "C:\\jdk-21");
  // Sets a value two levels below the JDK key. The listing further down must give "17" and not
  // "17\x", since only direct children count.
  fake.setRegistryValue(RegistryRoot::LocalMachine, "SOFTWARE\\JavaSoft\\JDK\\17\\x", "y", "z");
  fake.setRegistryValue(RegistryRoot::LocalMachine, "SOFTWARE\\JavaSoft\\JDK", "CurrentVersion",
                        "21");
  // Stands under the other root, so 22 must not appear among the subkeys of LocalMachine.
  fake.setRegistryValue(RegistryRoot::CurrentUser, "SOFTWARE\\JavaSoft\\JDK\\22", "a", "b");
  fake.setProcesses({{812, "C:\\Minecraft\\Minecraft.exe", "\"Minecraft.exe\" --x"}});
  fake.shellOpens(true);
  fake.alertsShow(true);

  EXPECT_EQ(fake.knownFolder(KnownFolder::RoamingAppData), "C:\\Users\\p\\AppData\\Roaming");
  EXPECT_EQ(
      fake.registryValue(RegistryRoot::LocalMachine, "SOFTWARE\\JavaSoft\\JDK\\21.0.2", "JavaHome"),
      "C:\\jdk-21");
  EXPECT_EQ(
      fake.registryValue(RegistryRoot::CurrentUser, "SOFTWARE\\JavaSoft\\JDK\\21.0.2", "JavaHome"),
      std::nullopt);
  // CurrentVersion is a value and not a key, so it is missing here. The keys come sorted, although
  // 21.0.2 was set before 17.
  EXPECT_THAT(fake.registrySubkeys(RegistryRoot::LocalMachine, "SOFTWARE\\JavaSoft\\JDK"),
              ElementsAre("17", "21.0.2"));
  // Nobody set a value on JavaSoft itself. Its child JDK follows from the deeper paths and is
  // named once, however many keys lie under it.
  EXPECT_THAT(fake.registrySubkeys(RegistryRoot::LocalMachine, "SOFTWARE\\JavaSoft"),
              ElementsAre("JDK"));
  auto list = fake.processes();
  ASSERT_FALSE(list.err);
  ASSERT_EQ(list.value.size(), 1u);
  EXPECT_EQ(list.value[0].imagePath, "C:\\Minecraft\\Minecraft.exe");
  EXPECT_TRUE(fake.shellOpen("C:\\log.txt"));
  EXPECT_TRUE(fake.alert("Ошибка установщика", "нет"));
  // Twice, because the attempt refused at the start of the test was recorded too. A test can
  // therefore check what was tried even when the shell said no.
  EXPECT_THAT(fake.shellOpened(), ElementsAre("C:\\log.txt", "C:\\log.txt"));
  ASSERT_EQ(fake.alertsShown().size(), 1u);
  EXPECT_EQ(fake.alertsShown()[0].second, "нет");
  // Registry, process list, shell and alert are native requests and are not recorded as programs
  // run. The Windows tests rely on this when they demand an empty list.
  EXPECT_TRUE(fake.calls().empty());
}

// path as Windows' rules read an absolute path on every system: a POSIX
// "/tmp/x" becomes "//tmp/x" (the same folder to the system), a Windows
// "C:/x" is one already.
std::string absoluteToWindows(const std::string& path) {
  return path.starts_with("/") ? "/" + path : path;
}

// Windows' rules over the fake machine, with its known folders, environment,
// process list, shell and alert scripted: the game in the roaming profile,
// the installer's folder in the local one.
struct WindowsMachine {
  TempDir tmp;
  FakeHostOf<WindowsSystem> fake{tmp / "root"};
  // Scripts the folders and clears the variables on the fake, so neither the real environment nor
  // the real profile has a part in the result. A test that needs a variable sets it afterwards.
  WindowsMachine() {
    // The name is Cyrillic on purpose of the checks below: each path built from it also shows that
    // text outside ASCII comes through unchanged.
    fake.setKnownFolder(KnownFolder::Home, tmp / "Users/Игрок");
    fake.setKnownFolder(KnownFolder::RoamingAppData, tmp / "Users/Игрок/AppData/Roaming");
    fake.setKnownFolder(KnownFolder::LocalAppData, tmp / "Users/Игрок/AppData/Local");
    for (const char* name :
         {"BRISVALDINE_MC_DIR", "JAVA_HOME", "PATH", "PATHEXT", "ProgramFiles(x86)"}) {
      fake.setEnv(name, std::nullopt);
    }
  }
  std::string roaming() const { return tmp / "Users/Игрок/AppData/Roaming"; }
  std::string local() const { return tmp / "Users/Игрок/AppData/Local"; }
};

TEST(WindowsRules, Folders) {
  WindowsMachine m;
  EXPECT_STREQ(host().names().stateOS, "windows");
  // Needs no #if, unlike the check in PlatformNames: Windows's rules give the same processor
  // whatever machine the test was built for.
  EXPECT_EQ(std::string(host().names().system) + "/" + host().names().arch, "windows/amd64");
  EXPECT_EQ(std::string(host().names().adoptiumOS) + "/" + host().names().adoptiumArch,
            "windows/x64");
  EXPECT_EQ(host().gameDir(), m.roaming() + "/.minecraft");
  EXPECT_EQ(host().userCacheDir(), m.local());
  EXPECT_EQ(toolsDir("brisvaldine"), m.local() + "/brisvaldine-installer");
  EXPECT_EQ(host().downloadedJavaExecutable("brisvaldine"),
            m.local() + "/brisvaldine-installer/jre/bin/java.exe");

  // The system's "\" become the program's "/".
  m.fake.setEnv("BRISVALDINE_MC_DIR", "D:\\Игры\\minecraft");
  // Rules return paths with "/" whatever the system gave, so that callers can join and compare
  // them in one form.
  EXPECT_EQ(host().gameDir(), "D:/Игры/minecraft");
  m.fake.setEnv("BRISVALDINE_MC_DIR", std::nullopt);
  m.fake.setKnownFolder(KnownFolder::RoamingAppData, "C:\\Users\\p\\AppData\\Roaming");
  EXPECT_EQ(host().gameDir(), "C:/Users/p/AppData/Roaming/.minecraft");

  // Known folders the system did not give: under the profile folder.
  m.fake.setKnownFolder(KnownFolder::RoamingAppData, "");
  m.fake.setKnownFolder(KnownFolder::LocalAppData, "");
  // Each missing folder is rebuilt from the profile folder by adding AppData/Roaming or
  // AppData/Local, so an empty answer does not turn into a path that starts at the root.
  EXPECT_EQ(host().gameDir(), m.tmp / "Users/Игрок/AppData/Roaming/.minecraft");
  EXPECT_EQ(host().userCacheDir(), m.tmp / "Users/Игрок/AppData/Local");
}

// Zero and negative sizes mean that the system gave no figure and lead to the default of 8. A real
// but small size is kept: 536870911 bytes is just under half a GiB and gives 0.
TEST(WindowsRules, Memory) {
  struct Case {
    int64_t bytes;
    int64_t want;
  } cases[] = {{0, 8},          {-1, 8},         {8589934592, 8}, {17179869184, 16},
               {1610612736, 2}, {1610612735, 1}, {536870911, 0}};
  for (const auto& c : cases) {
    WindowsMachine m;
    m.fake.setPhysicalMemory(c.bytes);
    EXPECT_EQ(host().memoryGB(), c.want) << c.bytes;
  }
}

TEST(WindowsRules, LauncherMarks) {
  WindowsMachine m;
  std::string game = m.tmp / "game";
  // The package's folder in the local profile, which serves as the mark for the launcher from the
  // Store; its program lies elsewhere.
  std::string store = m.local() + "/Packages/Microsoft.4297127D64EC6_8wekyb3d8bbwe";
  EXPECT_THAT(
      host().officialMarks(game),
      ElementsAre(game + "/launcher_profiles.json",
                  game + "/launcher_profiles_microsoft_store.json",
                  "C:/Program Files (x86)/Minecraft Launcher/MinecraftLauncher.exe", store));
  // The variable replaces the built-in folder on drive C, and its backslashes are turned round. It
  // stays set for the rest of the test.
  m.fake.setEnv("ProgramFiles(x86)", "E:\\Program Files (x86)");
  EXPECT_EQ(host().officialMarks(game)[2],
            "E:/Program Files (x86)/Minecraft Launcher/MinecraftLauncher.exe");
  EXPECT_THAT(host().tlauncherMarks(game),
              ElementsAre(game + "/TlauncherProfiles.json", game + "/TLauncher.exe",
                          m.roaming() + "/.tlauncher"));
  // The order of these steps is the test: nothing is installed, then one file makes the one
  // launcher count as installed, and the official one must still be missing.
  EXPECT_FALSE(tlauncherInstalled(game));
  touch(game + "/TlauncherProfiles.json", "{}");
  EXPECT_TRUE(tlauncherInstalled(game));
  EXPECT_FALSE(officialInstalled(game));
  // The Store's launcher, installed but never run: its package's folder alone.
  must(makeDirs(store));
  EXPECT_TRUE(officialInstalled(game));
}

// Checks launcherRunning and closeLauncher against the same list, as they have to agree on what a
// launcher is. The classic program is known by its file name alone, whatever its folder, slashes
// or case. The Store's program has the common name Minecraft.exe and counts only inside its own
// package, so 77 matches while 78 and 79 do not. Id 0 is never matched.
TEST(WindowsRules, LauncherProcesses) {
  const std::string classic = "C:\\Program Files (x86)\\Minecraft Launcher\\MinecraftLauncher.exe";
  const std::string fromStore =
      "C:\\Program Files\\WindowsApps\\Microsoft.4297127D64EC6_1.1.28.0_x64__8wekyb3d8bbwe\\"
      "Minecraft.exe";
  struct Case {
    const char* what;
    // An empty list and no list end the same way, with nothing running and nothing closed, but
    // they reach the rules differently: the second as an error.
    std::optional<std::vector<RunningProcess>> list;  // nullopt: the system can't list them
    bool overridden;
    bool running;
    std::vector<int64_t> asked;  // the ids asked to close
  } cases[] = {
      {"classic, by its name anywhere",
       std::vector<RunningProcess>{{4, "C:\\Windows\\System32\\smss.exe", ""},
                                   {812, classic, ""},
                                   {900, "C:\\Tools\\NotMinecraftLauncher.exe", ""},
                                   {914, "minecraftlauncher.EXE", ""}},
       false,
       true,
       {812, 914}},
      {"forward slashes",
       std::vector<RunningProcess>{{812, "D:/Games/MinecraftLauncher.exe", ""}},
       false,
       true,
       {812}},
      {"the Store's, only from its package",
       std::vector<RunningProcess>{
           {77, fromStore, ""},
           {78, "C:\\Games\\Minecraft.exe", ""},
           {79, "C:\\Program Files\\WindowsApps\\Other_1.0\\Minecraft.exe", ""}},
       false,
       true,
       {77}},
      {"no id, or another name",
       std::vector<RunningProcess>{{0, "MinecraftLauncher.exe", ""},
                                   {7, "C:\\MinecraftLauncher.exe.bak", ""},
                                   {8, "C:\\MinecraftLauncher.exe\\java.exe", ""}},
       false,
       false,
       {}},
      {"nothing runs", std::vector<RunningProcess>{}, false, false, {}},
      {"no list", std::nullopt, false, false, {}},
      {"game folder overridden: never waited for, still closed",
       std::vector<RunningProcess>{{812, "C:\\MinecraftLauncher.exe", ""}},
       true,
       false,
       {812}},
  };
  for (const auto& c : cases) {
    WindowsMachine m;
    if (c.list) m.fake.setProcesses(*c.list);
    if (c.overridden) m.fake.setEnv("BRISVALDINE_MC_DIR", m.tmp / "game");
    EXPECT_EQ(host().launcherRunning(), c.running) << c.what;
    // Called even when launcherRunning said no. The override stops the waiting but not the
    // closing, so its row expects false together with {812}.
    host().closeLauncher();
    // The ids come in the order of the process list, one request for each match.
    EXPECT_EQ(m.fake.closeAsked(), c.asked) << c.what;
    EXPECT_TRUE(m.fake.calls().empty()) << c.what << ": no program is run, taskkill least of all";
  }
}

TEST(WindowsRules, OpenAndAlert) {
  WindowsMachine m;
  m.fake.setEnv("BRISVALDINE_MC_DIR", "C:\\Users\\Игрок\\AppData\\Roaming\\.minecraft");
  m.fake.shellOpens(true);
  // Goes in with "/" and must reach the shell with "\"; the web address below must keep its
  // slashes, so the two calls can't share one conversion.
  host().openPath("C:/Users/Игрок/AppData/Local/brisvaldine-installer/install.log");
  EXPECT_TRUE(host().openBrowser("http://127.0.0.1:5/#t"));
  host().showError("Повреждён \"файл\"\nвот");
  EXPECT_THAT(m.fake.shellOpened(),
              ElementsAre("C:\\Users\\Игрок\\AppData\\Local\\brisvaldine-installer\\install.log",
                          "http://127.0.0.1:5/#t"));
  ASSERT_EQ(m.fake.alertsShown().size(), 1u);
  EXPECT_EQ(m.fake.alertsShown()[0].first, "Ошибка установщика");
  // The text is passed as it is, quotes and newline included. The escaping macOS needs would show
  // up here as stray backslashes.
  EXPECT_EQ(m.fake.alertsShown()[0].second, "Повреждён \"файл\"\nвот");
  EXPECT_TRUE(m.fake.processes().err);  // nothing asked the process list for this

  // The shell's refusal has to come back as false, so that the caller learns that no browser
  // opened.
  m.fake.shellOpens(false);
  EXPECT_FALSE(host().openBrowser("http://127.0.0.1:5/#t"));
}

// Which launcher is started, and how: the classic one and TLauncher by their
// programs, the Store's through the shell; none that is not there.
TEST(WindowsRules, OpenLauncher) {
  // The Store's launcher has no program path to start, so the shell gets this target instead: the
  // package's family name, "!" and the application's id.
  const std::string storeStart =
      "shell:AppsFolder\\Microsoft.4297127D64EC6_8wekyb3d8bbwe!Minecraft";
  struct Case {
    const char* what;
    InstallMode mode;
    std::vector<std::string> made;  // under the scratch folder
    // Used for program starts and for the shell alike, so a row says whether the machine agrees
    // and the rule decides which of the two it asks.
    bool starts;                    // what the machine answers to a start
    bool want;
    // Filled in even when the start is refused: the attempt must be made, and a refusal must not
    // lead to trying the other launcher.
    std::string started;  // the program started or the shell's target; "" for nothing
    // Whether there is something to start, which is not the same as installed: in the last row the
    // profile file and folder are marks of that launcher, yet without its program there is nothing
    // to open.
    bool found;           // launcherFound
  } cases[] = {
      {"classic",
       InstallMode::Official,
       {"pf86/Minecraft Launcher/MinecraftLauncher.exe"},
       true,
       true,
       "pf86/Minecraft Launcher/MinecraftLauncher.exe",
       true},
      {"classic refused",
       InstallMode::Official,
       {"pf86/Minecraft Launcher/MinecraftLauncher.exe"},
       false,
       false,
       "pf86/Minecraft Launcher/MinecraftLauncher.exe",
       true},
      {"the Store's",
       InstallMode::Official,
       {"local/Packages/Microsoft.4297127D64EC6_8wekyb3d8bbwe/"},
       true,
       true,
       storeStart,
       true},
      {"the Store's, the shell refused",
       InstallMode::Official,
       {"local/Packages/Microsoft.4297127D64EC6_8wekyb3d8bbwe/"},
       false,
       false,
       storeStart,
       true},
      {"both: the classic one",
       InstallMode::Official,
       {"pf86/Minecraft Launcher/MinecraftLauncher.exe",
        "local/Packages/Microsoft.4297127D64EC6_8wekyb3d8bbwe/"},
       true,
       true,
       "pf86/Minecraft Launcher/MinecraftLauncher.exe",
       true},
      {"no official launcher",
       InstallMode::Official,
       {"game/TLauncher.exe"},
       true,
       false,
       "",
       false},
      {"TLauncher",
       InstallMode::TLauncher,
       {"game/TLauncher.exe"},
       true,
       true,
       "game/TLauncher.exe",
       true},
      {"no TLauncher.exe",
       InstallMode::TLauncher,
       {"game/TlauncherProfiles.json", "roaming/.tlauncher/",
        "pf86/Minecraft Launcher/MinecraftLauncher.exe"},
       true,
       false,
       "",
       false},
  };
  for (const auto& c : cases) {
    WindowsMachine m;
    // All places the rules look at are moved into the scratch folder, so the made entries decide
    // the row alone.
    m.fake.setEnv("BRISVALDINE_MC_DIR", m.tmp / "game");
    m.fake.setEnv("ProgramFiles(x86)", m.tmp / "pf86");
    m.fake.setKnownFolder(KnownFolder::LocalAppData, m.tmp / "local");
    m.fake.setKnownFolder(KnownFolder::RoamingAppData, m.tmp / "roaming");
    for (const auto& made : c.made) {
      if (made.ends_with("/")) {
        must(makeDirs(m.tmp / made));
      } else {
        touch(m.tmp / made);
      }
    }
    m.fake.detachedStarts(c.starts);
    m.fake.shellOpens(c.starts);
    // Asked before the launcher is opened. If it started something itself, the list compared at
    // the end would be longer than one entry.
    EXPECT_EQ(host().launcherFound(c.mode), c.found) << c.what;
    EXPECT_EQ(host().openLauncher(c.mode), c.want) << c.what;
    std::vector<std::string> started;
    // Gathers program starts and shell requests into one list, so a rule that used both ways for
    // one launcher would fail.
    for (const auto& call : m.fake.calls()) {
      EXPECT_TRUE(call.detached) << c.what;
      EXPECT_TRUE(call.args.empty()) << c.what;
      started.push_back(call.program);
    }
    for (const auto& opened : m.fake.shellOpened()) started.push_back(opened);
    std::vector<std::string> want;
    // A row names a program relative to the scratch folder, but the shell's target is complete
    // already and must not be joined to it.
    if (!c.started.empty())
      want.push_back(c.started == storeStart ? storeStart : m.tmp / c.started);
    EXPECT_EQ(started, want) << c.what;
  }
}

// The pack's game holds its jars open: a Java whose command line names the
// pack's folder, as a launcher starts it.
TEST(WindowsRules, GameRunning) {
  // The folder as the program writes it, with "/". The command lines below have it with "\", in
  // quotes or in other letter case, and must match all the same.
  const std::string pack = "C:/Users/Игрок/AppData/Roaming/.minecraft/brisvaldine";
  // A match needs a process whose program is java.exe or javaw.exe and a command line that holds
  // the pack's folder as a whole name. After the name a space, a quote, a slash or the end may
  // follow: "brisvaldine/mods/a.jar" counts, "brisvaldine-old" does not. A process with an empty
  // command line can't be told apart and is not counted.
  struct Case {
    const char* what;
    std::optional<std::vector<RunningProcess>> list;  // nullopt: the system can't list them
    bool want;
  } cases[] = {
      {"the official launcher's game",
       std::vector<RunningProcess>{
           {4, "C:\\Windows\\System32\\smss.exe", ""},
           {900,
            "C:\\Program Files (x86)\\Minecraft "
            "Launcher\\runtime\\java-runtime-delta\\windows-x64\\"
            "java-runtime-delta\\bin\\javaw.exe",
            "\"C:\\Program Files (x86)\\Minecraft Launcher\\runtime\\java-runtime-delta\\bin\\"
            "javaw.exe\" -Xmx6G -cp C:\\x.jar net.minecraft.client.main.Main --gameDir "
            "C:\\Users\\Игрок\\AppData\\Roaming\\.minecraft\\brisvaldine --assetsDir x"}},
       true},
      {"quoted, at the end, another case",
       std::vector<RunningProcess>{
           {901, "D:\\Java\\bin\\JAVAW.EXE",
            "javaw --gameDir \"c:\\users\\Игрок\\appdata\\roaming\\.MINECRAFT\\Brisvaldine\""}},
       true},
      {"java.exe, the folder's files on its class path",
       std::vector<RunningProcess>{
           {902, "C:/jdk/bin/java.exe",
            "java -cp C:/Users/Игрок/AppData/Roaming/.minecraft/brisvaldine/mods/a.jar;b.jar x"}},
       true},
      {"another pack whose name starts the same",
       std::vector<RunningProcess>{
           {903, "C:\\jdk\\bin\\javaw.exe",
            "javaw --gameDir C:\\Users\\Игрок\\AppData\\Roaming\\.minecraft\\brisvaldine-old"}},
       false},
      {"the game folder without the pack",
       std::vector<RunningProcess>{
           {904, "C:\\jdk\\bin\\javaw.exe",
            "javaw --gameDir C:\\Users\\Игрок\\AppData\\Roaming\\.minecraft"}},
       false},
      {"not a Java",
       std::vector<RunningProcess>{
           {905, "C:\\Windows\\notepad.exe",
            "notepad C:\\Users\\Игрок\\AppData\\Roaming\\.minecraft\\brisvaldine\\options.txt"}},
       false},
      {"a Java that does not say its command line",
       std::vector<RunningProcess>{{906, "C:\\jdk\\bin\\javaw.exe", ""}}, false},
      {"nothing runs", std::vector<RunningProcess>{}, false},
      {"no list", std::nullopt, false},
  };
  for (const auto& c : cases) {
    WindowsMachine m;
    if (c.list) m.fake.setProcesses(*c.list);
    // Asked three times with the same expectation: as it is, with a slash at the end and with
    // backslashes. The spelling of the folder must not change the answer.
    EXPECT_EQ(host().gameRunning(pack), c.want) << c.what;
    EXPECT_EQ(host().gameRunning(pack + "/"), c.want) << c.what;
    EXPECT_EQ(host().gameRunning("C:\\Users\\Игрок\\AppData\\Roaming\\.minecraft\\brisvaldine"),
              c.want)
        << c.what;
  }
  // Linux and macOS replace a file the game holds without trouble: never asked.
  FakeHost fake;
  // This process would match on Windows, so the false answers below come from the systems' rules
  // and not from an empty list.
  fake.setProcesses({{901, "/usr/bin/java", "java --gameDir " + pack}});
  EXPECT_FALSE(LinuxSystem::gameRunning(fake, pack));
  EXPECT_FALSE(DarwinSystem::gameRunning(fake, pack));
  // True without any launcher scripted or made: these two systems do not look, and the empty list
  // of calls confirms it.
  EXPECT_TRUE(LinuxSystem::launcherFound(fake, InstallMode::TLauncher));
  EXPECT_TRUE(DarwinSystem::launcherFound(fake, InstallMode::TLauncher));
  EXPECT_TRUE(fake.calls().empty());
}

// Starts with nothing but a runtime in the game folder and then adds JAVA_HOME, which has to move
// to the front and leave the rest as it was. The file must be called java.exe: javaw.exe and a
// plain java are passed over.
TEST(WindowsRules, JavaCandidatesInOrder) {
  WindowsMachine m;
  std::string rt = m.tmp / "game/runtime";
  touch(rt + "/java-runtime-delta/windows-x64/java-runtime-delta/bin/java.exe");
  touch(rt + "/java-runtime-delta/windows-x64/java-runtime-delta/bin/javaw.exe");
  touch(rt + "/java-runtime-alpha/bin/java");  // another system's name
  // Nobody creates this file. The installer's own runtime is listed whether it has been downloaded
  // or not.
  std::string downloaded = m.local() + "/brisvaldine-installer/jre/bin/java.exe";
  EXPECT_THAT(host().javaCandidates(m.tmp / "game", "brisvaldine"),
              ElementsAre(downloaded,
                          rt + "/java-runtime-delta/windows-x64/java-runtime-delta/bin/java.exe"));
  // Ends in a backslash, which must not give a doubled separator before bin.
  m.fake.setEnv("JAVA_HOME", "C:\\Program Files\\Eclipse Adoptium\\jre-21.0.5.11-hotspot\\");
  // PATH entries that are not absolute Windows folders, or hold no java, add nothing.
  m.fake.setEnv("PATH", "bin;;C:\\nowhere;\"C:\\also nowhere\"");
  EXPECT_THAT(host().javaCandidates(m.tmp / "game", "brisvaldine"),
              ElementsAre("C:/Program Files/Eclipse Adoptium/jre-21.0.5.11-hotspot/bin/java.exe",
                          downloaded,
                          rt + "/java-runtime-delta/windows-x64/java-runtime-delta/bin/java.exe"));
}

// Every place a Java 21 may be, in order: JAVA_HOME, PATH, the runtimes the
// installers registered (newest first, those known to be older left out), the
// installer's own, then the launchers' runtimes (the classic one's, the
// Store's, the game folder's).
TEST(WindowsRules, JavaEverywhere) {
  WindowsMachine m;
  std::string game = m.tmp / "game";
  std::string pf86 = m.tmp / "pf86";
  std::string store = m.local() + "/Packages/Microsoft.4297127D64EC6_8wekyb3d8bbwe";
  m.fake.setEnv("ProgramFiles(x86)", pf86);
  m.fake.setEnv("JAVA_HOME", "C:\\jdk-home");
  touch(m.tmp / "path/java.exe");
  // An entry that begins with a single "/" is not an absolute folder to Windows's rules and would
  // be skipped. The expected path below has its usual single slash again.
  m.fake.setEnv("PATH", absoluteToWindows(m.tmp / "path"));
  // A bare "java" is tried with these endings in turn. There is no java.com, so the second one
  // finds the file; the expected path has the ending in lower case.
  m.fake.setEnv("PATHEXT", ".COM;.EXE");
  const auto machine = RegistryRoot::LocalMachine;
  const auto user = RegistryRoot::CurrentUser;
  // One registry value to script. The rows are not in the expected order, so the sorting is left
  // to the rules.
  struct Value {
    RegistryRoot root;
    const char* key;
    const char* name;
    const char* value;
  } values[] = {
      {machine, "SOFTWARE\\Eclipse Adoptium\\JRE\\21.0.5.11\\hotspot\\MSI", "Path",
       "C:\\Program Files\\Eclipse Adoptium\\jre-21.0.5.11-hotspot\\"},
      {machine, "SOFTWARE\\Eclipse Adoptium\\JRE\\21.0.10.7\\hotspot\\MSI", "Path",
       "C:\\Program Files\\Eclipse Adoptium\\jre-21.0.10.7-hotspot\\"},
      {machine, "SOFTWARE\\Eclipse Adoptium\\JRE\\17.0.13.11\\hotspot\\MSI", "Path",
       "C:\\Program Files\\Eclipse Adoptium\\jre-17.0.13.11-hotspot\\"},
      {user, "SOFTWARE\\Eclipse Adoptium\\JRE\\22.0.2.9\\hotspot\\MSI", "Path",
       "C:\\Users\\Игрок\\AppData\\Local\\Programs\\Eclipse Adoptium\\jre-22.0.2.9-hotspot\\"},
      {machine, "SOFTWARE\\Eclipse Adoptium\\JDK\\21.0.5.11\\hotspot\\MSI", "Path",
       "C:\\Program Files\\Eclipse Adoptium\\jdk-21.0.5.11-hotspot\\"},
      // The same runtime registered twice is asked once.
      {user, "SOFTWARE\\Eclipse Adoptium\\JDK\\21.0.5.11\\hotspot\\MSI", "Path",
       "C:\\Program Files\\Eclipse Adoptium\\jdk-21.0.5.11-hotspot"},
      {machine, "SOFTWARE\\Eclipse Adoptium\\JDK\\21.0.6\\hotspot\\MSI", "Path", "  "},
      {machine, "SOFTWARE\\JavaSoft\\JDK\\21", "JavaHome", "C:\\Program Files\\Java\\jdk-21"},
      {machine, "SOFTWARE\\JavaSoft\\JDK", "CurrentVersion", "21"},
      {machine, "SOFTWARE\\JavaSoft\\JRE\\1.8", "JavaHome", "C:\\Program Files\\Java\\jre1.8"},
      {machine, "SOFTWARE\\JavaSoft\\Java Runtime Environment\\1.8.0_392", "JavaHome",
       "C:\\Program Files\\Java\\jre-1.8"},
      {machine, "SOFTWARE\\JavaSoft\\Java Runtime Environment\\latest", "JavaHome",
       "C:\\Program Files\\Java\\latest"},
      {machine, "SOFTWARE\\Microsoft\\JDK\\21.0.5.11\\hotspot\\MSI", "Path",
       "C:\\Program Files\\Microsoft\\jdk-21.0.5.11-hotspot\\"},
      {machine, "SOFTWARE\\Microsoft\\JDK\\21.0.5.11\\hotspot\\MSI", "Other", "C:\\nowhere"},
  };
  for (const auto& v : values) m.fake.setRegistryValue(v.root, v.key, v.name, v.value);
  std::string classicRuntime = pf86 + "/Minecraft Launcher/runtime";
  // The Store's launcher keeps its runtimes inside its package's folder, so this path hangs on the
  // local profile and not on the Program Files variable.
  std::string storeRuntime = store + "/LocalCache/Local/runtime";
  touch(classicRuntime + "/java-runtime-delta/windows-x64/java-runtime-delta/bin/java.exe");
  touch(classicRuntime + "/java-runtime-delta/windows-x64/java-runtime-delta/bin/javaw.exe");
  touch(storeRuntime + "/java-runtime-delta/windows-x64/java-runtime-delta/bin/java.exe");
  touch(game + "/runtime/jre-legacy/windows-x64/jre-legacy/bin/java.exe");
  EXPECT_THAT(
      host().javaCandidates(game, "brisvaldine"),
      ElementsAre(
          "C:/jdk-home/bin/java.exe", m.tmp / "path/java.exe",
          "C:/Program Files/Eclipse Adoptium/jre-21.0.10.7-hotspot/bin/java.exe",
          "C:/Program Files/Eclipse Adoptium/jre-21.0.5.11-hotspot/bin/java.exe",
          "C:/Users/Игрок/AppData/Local/Programs/Eclipse Adoptium/jre-22.0.2.9-hotspot/"
          "bin/java.exe",
          "C:/Program Files/Eclipse Adoptium/jdk-21.0.5.11-hotspot/bin/java.exe",
          "C:/Program Files/Java/jdk-21/bin/java.exe", "C:/Program Files/Java/latest/bin/java.exe",
          "C:/Program Files/Microsoft/jdk-21.0.5.11-hotspot/bin/java.exe",
          m.local() + "/brisvaldine-installer/jre/bin/java.exe",
          classicRuntime + "/java-runtime-delta/windows-x64/java-runtime-delta/bin/java.exe",
          storeRuntime + "/java-runtime-delta/windows-x64/java-runtime-delta/bin/java.exe",
          game + "/runtime/jre-legacy/windows-x64/jre-legacy/bin/java.exe"));
  EXPECT_TRUE(m.fake.calls().empty()) << "no program is asked while the list is made";
}

}  // namespace

namespace {

// Whether the browser opened, as each system's rules tell it.
TEST(BrowserOutcome, PerHost) {
  // The two systems treat the same failure differently. Linux takes the exit status of xdg-open as
  // the answer, so a status of 3 or a missing program is false. macOS reports true even when open
  // fails or is not there.
  struct Case {
    const char* what;
    bool (*openBrowser)(Host&, const std::string&);
    const char* program;
    int exitStatus;  // -2: the program is missing
    bool opened;
  } cases[] = {
      {"xdg-open opened it", LinuxSystem::openBrowser, "xdg-open", 0, true},
      {"xdg-open found no browser", LinuxSystem::openBrowser, "xdg-open", 3, false},
      {"no xdg-open", LinuxSystem::openBrowser, "xdg-open", -2, false},
      {"open's outcome is not looked at", DarwinSystem::openBrowser, "open", 1, true},
      {"no open", DarwinSystem::openBrowser, "open", -2, true},
  };
  for (const auto& c : cases) {
    FakeHost fake;
    // The value -2 never reaches the fake; leaving the reply out is what makes the program
    // missing.
    if (c.exitStatus != -2) fake.reply(c.program, "", c.exitStatus);
    EXPECT_EQ(c.openBrowser(fake, "http://127.0.0.1:5/#t"), c.opened) << c.what;
    // One attempt in each row: after a failure no other program is tried.
    ASSERT_EQ(fake.calls().size(), 1u) << c.what;
    EXPECT_EQ(fake.calls()[0].program, c.program) << c.what;
  }
}

}  // namespace
