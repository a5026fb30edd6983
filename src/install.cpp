#include "install.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "config.h"
#include "download.h"
#include "finishing.h"
#include "fsutil.h"
#include "java.h"
#include "log.h"
#include "mode.h"
#include "mods.h"
#include "pack.h"
#include "platform.h"
#include "profiles.h"
#include "progress.h"
#include "text.h"
#include "version.h"

namespace {

constexpr std::string_view emptyProfiles = R"({"profiles":{},"settings":{},"version":3})";

// A fresh folder only we can read, named "<id>-XXXXXX" in the system's
// temporary folder.
Result<std::string> makeTempDir() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string tmpl = (base / (currentPack.ID + "-XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) return {"", errnoError("mkdtemp", tmpl, errno)};
  return {tmpl, Error()};
}

// Removes the run's temporary folder on every way out of doInstall.
struct TempDirGuard {
  std::string path;
  ~TempDirGuard() { removeAll(path); }
};

Error javaStep(const std::string& gameDir, const std::string& tmpDir, std::string& java) {
  progress().step(0, "Ищу Java 21");
  java = findJava(gameDir);
  if (java.empty()) {
    progress().step(0, "Скачиваю Java 21");
    Result<std::string> got = downloadJava(tmpDir);
    if (got.err) return wrapf(got.err, "Не удалось скачать Java: {}");
    java = got.value;
  }
  logf("java: {}", java);
  return Error();
}

Error neoforgeStep(const std::string& java, RunPaths& run) {
  const Pack& pack = currentPack;
  progress().step(1, "NeoForge " + pack.NeoForge);
  // Both best effort: NeoForge's installer needs the folder and a profiles
  // file, and reports it in its own words when they are missing.
  (void)makeDirs(run.gameDir);
  std::string profiles = joinPath({run.gameDir, "launcher_profiles.json"});
  if (!exists(profiles)) (void)replaceFile(profiles, emptyProfiles);
  run.neoforgeProfileExisted = hasProfile(profiles, "NeoForge");

  std::string id = pack.versionID();
  std::string versionFile = joinPath({run.gameDir, "versions", id, id + ".json"});
  if (exists(versionFile)) {
    progress().set("NeoForge уже установлен", 100);
    return Error();
  }
  std::string url = fmt::format("{}/releases/net/neoforged/neoforge/{}/neoforge-{}-installer.jar",
                                serviceURLs().neoforgeMaven, pack.NeoForge, pack.NeoForge);
  std::string jar = joinPath({run.tmpDir, "neoforge-installer.jar"});
  if (Error err = download(url, jar, "", [](int64_t, int64_t) {})) {
    return wrapf(err, "Не скачался NeoForge: {}");
  }
  progress().set("Устанавливаю NeoForge (1–3 минуты, качает файлы Minecraft)", -1);
  Result<std::string> out =
      runHidden(run.tmpDir, java, {"-jar", jar, "--install-client", run.gameDir});
  logf("neoforge installer:\n{}", tail(out.value, 4000));
  if (out.err || !exists(versionFile)) {
    return Error::make("NeoForge не установился. Подробности в логе.\n" + lastLine(out.value));
  }
  return Error();
}

// The names in one of our own lists in the mods folder: never a path.
std::vector<std::string> listedNames(const std::string& file) {
  std::vector<std::string> names;
  Result<std::string> list = readFile(file);
  if (list.err) return names;  // no list (a first run): no names
  const std::string& text = list.value;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string name(trimSpace(std::string_view(text).substr(start, end - start)));
    start = end + 1;
    if (!plainFileName(name)) continue;
    names.push_back(std::move(name));
  }
  return names;
}

// Deletes the jars an earlier run put into the mods folder that the pack no
// longer has, and what an interrupted download of ours left (".part"). Only
// names from our own lists are candidates: the mod list of the last complete
// install and the pending list of a run that did not complete, which may have
// put jars there before it stopped. The player's own jars are in neither.
void retireMods(const std::string& modsDir, const std::string& listFile, const std::string& pendingFile) {
  const auto& mods = currentPack.Mods;
  std::vector<std::string> names = listedNames(listFile);
  for (auto& n : listedNames(pendingFile)) names.push_back(std::move(n));
  for (const auto& m : mods) names.push_back(m.File);
  for (const auto& name : names) {
    std::string path = joinPath({modsDir, name});
    // Removals are best effort: what stays is tried again by the next run.
    unlink((path + ".part").c_str());
    bool inPack = std::any_of(mods.begin(), mods.end(), [&](const Mod& m) { return m.File == name; });
    if (!inPack) unlink(path.c_str());
  }
}

Error modsStep(const std::string& packDir) {
  progress().step(2, "Проверяю моды");
  std::string modsDir = joinPath({packDir, "mods"});
  if (Error err = makeDirs(modsDir)) return err;
  std::string listFile = joinPath({modsDir, "." + currentPack.ID});
  std::string pendingFile = joinPath({modsDir, "." + currentPack.ID + "-pending"});
  retireMods(modsDir, listFile, pendingFile);

  std::vector<std::string> names;
  for (const auto& m : currentPack.Mods) names.push_back(m.File);
  std::sort(names.begin(), names.end());
  std::string list;
  for (const auto& n : names) list += n + "\n";
  if (names.empty()) list = "\n";
  // Before any jar arrives, its name goes into the pending list: a run that
  // stops half way leaves the mod list as it was, and a later update that
  // drops one of these mods can still find the jar to retire it.
  if (Error err = replaceFile(pendingFile, list)) return err;
  if (Error err = downloadMods(modsDir)) return err;

  // Both files describe a complete install; a rename keeps a crash from
  // leaving them torn.
  (void)replaceFile(listFile, list);  // best effort: the pending list still names every jar
  (void)replaceFile(joinPath({modsDir, "." + currentPack.ID + "-version"}), currentPack.Version);  // best effort, as the list
  unlink(pendingFile.c_str());  // best effort: a pending list that names the installed mods retires nothing
  return Error();
}

}  // namespace

void install(const std::string& mode) {
  FILE* log = nullptr;
  int fd = open(logPath().c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd >= 0 && !(log = fdopen(fd, "w+"))) close(fd);
  if (log) logToFile(log);
  logf("{} {}, режим {}, {}/{}", currentPack.Name, currentPack.Version, mode, hostNames().system,
       hostNames().arch);

  Result<std::string> r = doInstall(mode);
  progress().finish(r.err, r.value);

  if (log) {
    logDiscard();
    fclose(log);
  }
}

Result<std::string> doInstall(const std::string& mode) {
  RunPaths run;
  run.mode = parseInstallMode(mode);
  run.gameDir = mcDir();
  run.packDir = joinPath({run.gameDir, currentPack.ID});

  if (needNewInstaller) {
    return {"", errorf("Вышел новый установщик. Скачай его на {} и запусти.", currentPack.Site)};
  }
  if (run.mode == InstallMode::Official) {
    if (!officialInstalled(run.gameDir)) {
      return {"", Error::make("Не нашёл официальный Minecraft Launcher. Установи его, один раз "
                              "запусти и войди в аккаунт, потом запусти установщик снова.")};
    }
  } else if (!tlauncherInstalled(run.gameDir) && !exists(joinPath({run.gameDir, "versions"}))) {
    return {"", Error::make("Не нашёл TLauncher. Установи его и один раз запусти любую версию, "
                            "потом запусти установщик снова.")};
  }

  Result<std::string> tmp = makeTempDir();
  if (tmp.err) return {"", tmp.err};
  TempDirGuard guard{tmp.value};
  run.tmpDir = tmp.value;

  std::string java;
  if (Error err = javaStep(run.gameDir, run.tmpDir, java)) return {"", err};
  if (Error err = neoforgeStep(java, run)) return {"", err};
  if (Error err = makeStandaloneVersion(run.gameDir, run.packDir)) {
    return {"", wrapf(err, "Не удалось создать версию {}: {}", currentPack.VersionName)};
  }
  if (Error err = modsStep(run.packDir)) return {"", err};
  return finishInstall(run);
}
