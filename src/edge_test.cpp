/*
 * Lays out scratch folders as a Windows machine, runs findEdge over its fake host and compares the
 * path it picks, then checks the exact argument list of edgeArgs. In the table test the program
 * folders and registry entries are set up before each call, and only the files on disk and the
 * registered entries vary from case to case.
 */
#include "edge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>

#include "fsutil.h"
#include "host_systems.h"
#include "testsupport_host.h"
#include "testsupport_paths.h"

namespace {

using ::testing::ElementsAre;

const char kAppPaths[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";

// Which Edge wins, over a Windows machine whose program folders, known
// folder and registry entries are scratch folders of the test.
TEST(Edge, WhichIsFound) {
  // Listed in the order findEdge tries them, so with several installed and known, the earliest is
  // the one wanted.
  enum Where { X86, KnownProgramFiles, EnvProgramFiles, MachineRegistry, UserRegistry };
  struct Case {
    std::vector<Where> installed;   // where an msedge.exe is on disk
    std::vector<Where> registered;  // which App Paths entries name their own file
    bool quoted;                    // the registry's values in quotes
    // No value means that findEdge must return an empty string.
    std::optional<Where> want;
  } cases[] = {
      {{X86, KnownProgramFiles, MachineRegistry}, {MachineRegistry}, false, X86},
      {{KnownProgramFiles, EnvProgramFiles}, {}, false, KnownProgramFiles},
      {{EnvProgramFiles}, {}, false, EnvProgramFiles},
      {{MachineRegistry, UserRegistry}, {MachineRegistry, UserRegistry}, false, MachineRegistry},
      {{MachineRegistry, UserRegistry}, {MachineRegistry, UserRegistry}, true, MachineRegistry},
      {{UserRegistry}, {MachineRegistry, UserRegistry}, true, UserRegistry},
      // Registered, but its file is gone: not Edge.
      {{}, {MachineRegistry, UserRegistry}, false, std::nullopt},
      {{}, {}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    FakeHostOf<WindowsSystem> fake{tmp / "root"};
    std::map<Where, std::string> dirs = {{X86, tmp / "Program Files (x86)"},
                                         {KnownProgramFiles, tmp / "Program Files"},
                                         {EnvProgramFiles, tmp / "Programs"},
                                         {MachineRegistry, tmp / "Machine Edge"},
                                         {UserRegistry, tmp / "User Edge"}};
    // A registry entry names its file directly, while a program folder holds it under the fixed
    // subpath. The registry folders are therefore found through their entries alone.
    auto exe = [&](Where w) {
      return w == MachineRegistry || w == UserRegistry
                 ? dirs[w] + "/msedge.exe"
                 : dirs[w] + "/Microsoft/Edge/Application/msedge.exe";
    };
    fake.setEnv("ProgramFiles(x86)", dirs[X86]);
    fake.setKnownFolder(KnownFolder::ProgramFiles, dirs[KnownProgramFiles]);
    fake.setEnv("ProgramFiles", dirs[EnvProgramFiles]);
    for (Where w : c.installed) touch(exe(w), "MZ");
    for (Where w : c.registered) {
      std::string path = exe(w);
      // Written with backslashes, while the wanted path keeps forward ones, so a match also shows
      // that findEdge converts them.
      std::replace(path.begin(), path.end(), '/', '\\');
      fake.setRegistryValue(
          w == MachineRegistry ? RegistryRoot::LocalMachine : RegistryRoot::CurrentUser, kAppPaths,
          "", c.quoted ? "\"" + path + "\"" : path);
    }
    EXPECT_EQ(findEdge(fake), c.want ? exe(*c.want) : "") << c.installed.size() << " installed";
  }
}

TEST(Edge, NoProgramFolders) {
  TempDir tmp;
  FakeHostOf<WindowsSystem> fake{tmp / "root"};
  // With both variables unset and no known folder or registry entry given, the candidate list
  // yields nothing.
  for (const char* name : {"ProgramFiles(x86)", "ProgramFiles"}) fake.setEnv(name, std::nullopt);
  EXPECT_EQ(findEdge(fake), "");
  // A folder in msedge.exe's place is no program.
  fake.setEnv("ProgramFiles(x86)", tmp / "pf");
  // The whole path is made as folders, msedge.exe included, so it exists but isDir rules it out.
  must(makeDirs(tmp / "pf/Microsoft/Edge/Application/msedge.exe"));
  EXPECT_EQ(findEdge(fake), "");
}

TEST(Edge, Arguments) {
  // The URL's slashes must survive, while those of the data folder turn into backslashes.
  // Replacing bytes leaves the Cyrillic name whole, because a slash never occurs inside a
  // multi-byte UTF-8 character.
  EXPECT_THAT(edgeArgs("http://127.0.0.1:5/#t0k", "C:/Users/Игрок/AppData/Local/b-installer"),
              ElementsAre("--app=http://127.0.0.1:5/#t0k",
                          "--user-data-dir=C:\\Users\\Игрок\\AppData\\Local\\b-installer\\edge",
                          "--window-size=760,560", "--no-first-run", "--no-default-browser-check"));
}

}  // namespace
