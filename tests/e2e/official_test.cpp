// The official launcher's install, whole, as a player runs it: the loopback
// build's "--cli official" against the fake site, on every system (under
// wine the Windows program), with the classic launcher's profiles file alone
// and with the Store launcher's beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "fsutil.h"
#include "jsonio.h"
#include "testsupport_java.h"
#include "testsupport_sandbox.h"

namespace {

// The profiles files in the game folder before the run: name -> content. A
// "profiles" object left empty is where NeoForge's installer (the stand-in
// java's) adds a "NeoForge" profile of its own, which the run then drops.
struct OfficialCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;
};

const OfficialCase kCases[] = {
    {"ClassicLauncher",
     {{"launcher_profiles.json",
       R"({"profiles":{"mine":{"name":"Мой","type":"custom"}},"settings":{},"version":3})"}}},
    {"ClassicAndStoreLaunchers",
     {{"launcher_profiles.json", R"({"profiles":{},"settings":{},"version":3})"},
      {"launcher_profiles_microsoft_store.json",
       R"({"profiles":{"mine":{"name":"Мой","type":"custom"}},"settings":{"locale":"ru-ru"},"version":3})"}}},
};

class OfficialEndToEnd : public ::testing::TestWithParam<OfficialCase> {};

std::string slashes(std::string p) {
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

// "C:\..." or "C:/...": a full Windows path.
bool onADrive(const std::string& p) {
  return p.size() > 3 && std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' &&
         (p[2] == '/' || p[2] == '\\');
}

void PrintTo(const OfficialCase& c, std::ostream* os) {
  *os << c.name;
}

TEST_P(OfficialEndToEnd, InstallsAndAddsTheProfileToEveryProfilesFile) {
  const OfficialCase& c = GetParam();
  E2ESandbox box;
  box.site.mods = {{"alpha.jar", std::string(200000, 'a')}, {"beta mod's 1.0.jar", "beta"}};
  writeFakeSite(box.site);
  for (const auto& [name, content] : c.files) must(writeFile(box.gameDir + "/" + name, content));
  // A java of the right version on the search path: nothing but the site's
  // files is fetched.
  StandInJava java;
  java.neoforge = box.site.neoforge;
  must(writeStandInJava(box.dir / ("bin/" + javaFileName()), java));

  ProgramRun r = box.run("official");

  ASSERT_EQ(r.status, 0) << r.out << r.err << box.log();
  EXPECT_NE(
      r.out.find("ГОТОВО: Открой Minecraft Launcher, выбери внизу «Брисвальдина 1.0.2» и нажми "
                 "«Играть». Сервер уже в списке «Сетевая игра»."),
      std::string::npos)
      << r.out;
  // The log is the sandbox's where the installer's folder follows the
  // environment; Windows' known folder for it (wine's too) follows none.
  if (onPosix()) {
    EXPECT_NE(box.log().find("Брисвальдина 1.0.2, режим official"), std::string::npos) << box.log();
  }

  // The pack's version beside NeoForge's, the mods, the settings.
  const std::string pack = box.packDir();
  // The game plays in the pack's folder, named in full.
  Result<Json> version =
      parseJson(readFile(box.gameDir + "/versions/Brisvaldine/Brisvaldine.json").value);
  ASSERT_FALSE(version.err) << version.err.text();
  const Json& gameArgs = version.value["arguments"]["game"];
  auto named = std::find(gameArgs.begin(), gameArgs.end(), Json("--gameDir"));
  ASSERT_TRUE(named != gameArgs.end() && named + 1 != gameArgs.end()) << gameArgs.dump();
  EXPECT_EQ(slashes(named[1].get<std::string>()), slashes(pack));
  if (!onPosix()) EXPECT_TRUE(onADrive(named[1].get<std::string>())) << named[1];
  EXPECT_TRUE(exists(box.gameDir + "/versions/Brisvaldine/Brisvaldine.jar"));
  EXPECT_TRUE(exists(box.gameDir + "/versions/neoforge-" + box.site.neoforge));
  for (const auto& m : box.site.mods) {
    EXPECT_EQ(readFile(pack + "/mods/" + m.file).value, m.content) << m.file;
  }
  EXPECT_EQ(readFile(pack + "/mods/.brisvaldine").value, "alpha.jar\nbeta mod's 1.0.jar\n");
  EXPECT_EQ(readFile(pack + "/mods/.brisvaldine-version").value, "1.0.2");
  EXPECT_EQ(readFile(pack + "/options.txt").value,
            "lang:ru_ru\nrenderDistance:10\nsimulationDistance:8\n");
  EXPECT_EQ(readFile(pack + "/config/pack.toml").value, "answer = 42\n");
  EXPECT_TRUE(exists(pack + "/servers.dat"));

  // Every profiles file there was holds the pack's profile, playing in the
  // pack's folder by its full path (on Windows a drive's), and the player's
  // own; the old file is kept beside it. None is made where there was none.
  for (const char* name : {"launcher_profiles.json", "launcher_profiles_microsoft_store.json"}) {
    SCOPED_TRACE(name);
    const std::string path = box.gameDir + "/" + name;
    auto given = std::find_if(c.files.begin(), c.files.end(),
                              [&](const auto& f) { return f.first == name; });
    if (given == c.files.end()) {
      EXPECT_FALSE(exists(path));
      continue;
    }
    Result<Json> doc = parseJson(readFile(path).value);
    ASSERT_FALSE(doc.err) << doc.err.text();
    const Json& profiles = doc.value["profiles"];
    ASSERT_TRUE(profiles.contains("brisvaldine")) << doc.value.dump();
    const Json& p = profiles["brisvaldine"];
    EXPECT_EQ(p.value("name", ""), "Брисвальдина 1.0.2");
    EXPECT_EQ(p.value("type", ""), "custom");
    EXPECT_EQ(p.value("lastVersionId", ""), "Brisvaldine");
    const std::string gameDir = p.value("gameDir", "");
    EXPECT_EQ(slashes(gameDir), slashes(pack));
    if (!onPosix()) EXPECT_TRUE(onADrive(gameDir)) << gameDir;
    EXPECT_EQ(p.value("javaArgs", "").rfind("-Xmx", 0), 0u) << p.dump();
    EXPECT_EQ(p.value("icon", "").rfind("data:image/png;base64,", 0), 0u);
    EXPECT_FALSE(profiles.contains("NeoForge")) << "NeoForge's own profile stayed";
    Result<Json> old = parseJson(given->second);
    for (const auto& [key, value] : old.value["profiles"].items()) {
      EXPECT_EQ(profiles.value(key, Json()), value) << key;
    }
    EXPECT_EQ(doc.value["settings"], old.value["settings"]);
    EXPECT_TRUE(exists(path + ".bak"));
  }
}

INSTANTIATE_TEST_SUITE_P(Launchers, OfficialEndToEnd, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
