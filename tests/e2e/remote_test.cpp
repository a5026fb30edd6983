// The manifest refresh of the real program at start-up.
#include <gtest/gtest.h>

#include <map>
#include <regex>

#include "fsutil.h"
#include "testsupport_httpserver.h"
#include "testsupport_paths.h"

namespace {

const char* kMod =
    R"({"file":"a.jar","url":"https://x/a.jar","sha1":"829d33e71b30e9158d772f5963bb6020f6026d78","size":3})";

std::string manifest(const std::string& fields) {
  return std::string(R"({"installer":2,"id":"brisvaldine","mods":[)") + kMod + "]" +
         (fields.empty() ? "" : "," + fields) + "}";
}

// The program itself (the loopback build, sealed like the other end-to-end
// runs), pointed at a local site: the refresh's line is on standard error
// before anything else happens.
TEST(RemoteProgram, LogsTheNewVersionAtStart) {
  TestHttpServer srv;
  TempDir dir;
  srv.on("/pack/pack.json", Reply::ok(manifest(R"("version":"3.0.0")")));
  ASSERT_FALSE(makeDirs(dir / "bin"));
  ASSERT_FALSE(makeDirs(dir / "tmp"));
  const std::string dead = "http://127.0.0.1:9";
  std::map<std::string, std::string> env = {{"BRISVALDINE_MC_DIR", dir / "mc"},
                                            {"BRISVALDINE_UPDATE_URL", srv.url("/pack/pack.json")},
                                            {"BRISVALDINE_E2E_SITE", dead},
                                            {"BRISVALDINE_E2E_PAUSE_DIVISOR", "100"},
                                            {"http_proxy", dead},
                                            {"https_proxy", dead},
                                            {"HTTPS_PROXY", dead},
                                            {"ALL_PROXY", dead},
                                            {"no_proxy", "127.0.0.1"},
                                            {"NO_PROXY", "127.0.0.1"},
                                            {"-JAVA_HOME", ""},
                                            {"-BRISVALDINE_OFFLINE", ""}};
  // Home, data and temporary folders in this system's words; PATH the empty
  // folder alone.
  addUserFolders(env, dir.path());
  env["PATH"] = dir / "bin";
  ProgramRun r = runProgram(e2eInstallerBinary(), {"--cli", "official"}, env);
  std::string first = r.err.substr(0, r.err.find('\n') + 1);
  EXPECT_TRUE(std::regex_match(
      first,
      std::regex(
          R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d на сайте версия 3\.0\.0 \(вшита 1\.0\.2\) — ставлю её)" +
          consoleLines("\n"))))
      << r.err;
  EXPECT_EQ(srv.count("/pack/pack.json"), 1);
}

}  // namespace
