// Helpers shared by the tests that run the real program against a fake site:
// the site's server, the program's environment in a scratch folder, the whole
// of it as one sandbox, and snapshots of folder trees to show that nothing
// outside the program's own folders changed.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "testsupport_fakesite.h"
#include "testsupport_paths.h"

// Everything below root by relative name: "d" for a folder, "l:" + target for
// a link, "f:" + content for a file, "o" for anything else. Names listed in
// skip (relative to root) are left out with everything below them.
std::map<std::string, std::string> treeSnapshot(const std::string& root,
                                                const std::vector<std::string>& skip = {});

// The names whose entry differs between two snapshots (added, removed or
// changed).
std::vector<std::string> treeChanges(const std::map<std::string, std::string>& before,
                                     const std::map<std::string, std::string>& after);

// The loopback build's environment for a scratch folder dir: home, data
// (installer folder under dir/data), game directory, TMPDIR dir/tmp, and PATH
// starting with dir/bin; the manifest is fetched from updateURL, and NeoForge
// and Java from the same site (updateURL's scheme, host and port).
std::map<std::string, std::string> e2eEnv(const std::string& dir, const std::string& gameDir,
                                          const std::string& updateURL);

// "--cli mode" of the loopback build with that environment.
ProgramRun runE2E(const std::string& mode, const std::map<std::string, std::string>& env);

namespace httplib {
class Server;
}

// A folder served as it stands on 127.0.0.1 at a port the system picks, on a
// task of its own, until the object goes away. Its files may be written after
// it starts (a fake site's manifest names the site's address).
class StaticSite {
 public:
  explicit StaticSite(const std::string& root);
  ~StaticSite();
  int port() const { return port_; }
  std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The paths asked for since the last call, in the order they were answered.
  std::vector<std::string> takePaths();
  StaticSite(const StaticSite&) = delete;
  StaticSite& operator=(const StaticSite&) = delete;

 private:
  struct Impl;
  Impl* impl_;
  int port_ = 0;
};

// One whole run's world in a fresh scratch folder dir: the fake site under
// dir/site, served by server and described by site (its root and address
// filled in; publish it with writeFakeSite(site)), an empty game directory
// gameDir (dir/mc), and the loopback build's environment env from e2eEnv
// (dir/bin, where a test puts its java, comes first on PATH).
struct E2ESandbox {
  E2ESandbox();

  TempDir dir;
  StaticSite server{dir / "site"};
  FakeSite site;
  std::string gameDir;
  std::map<std::string, std::string> env;

  // "--cli mode" of the loopback build in this sandbox.
  ProgramRun run(const std::string& mode) const { return runE2E(mode, env); }
  std::string packDir() const { return gameDir + "/brisvaldine"; }
  // The installer's own log ("" while there is none).
  std::string log() const;
};

// Every program the loopback build may start in box for a TLauncher run and
// the control server's requests, stood in for by one that leaves its path,
// arguments and environment, one a line, in a new file of recordDir named
// after it (java also plays Java 21 and the site's NeoForge installer). The
// names of those that a whole run, then closing the launcher, opening it and
// opening the log start, once for each start.
std::multiset<std::string> recordingStandIns(const E2ESandbox& box, const std::string& recordDir);
