#include "install.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <mutex>

#include "digest.h"
#include "download.h"
#include "finishing.h"
#include "fsutil.h"
#include "host.h"
#include "java.h"
#include "log.h"
#include "mods.h"
#include "profiles.h"
#include "text.h"
#include "version.h"

namespace {

constexpr std::string_view kEmptyProfiles = R"({"profiles":{},"settings":{},"version":3})";

// Removes the run's temporary folder on every way out of doInstall.
struct TempDirGuard {
  std::string path;
  ~TempDirGuard() { removeAll(path); }
};

Error javaStep(const InstallRun& run, std::string& java) {
  run.progress.step(RunStep::Java, "Ищу Java 21");
  java = findJava(run.gameDir, run.pack.ID);
  if (java.empty()) {
    run.progress.step(RunStep::Java, "Скачиваю Java 21");
    Result<std::string> got = downloadJava(run, run.tmpDir);
    if (got.err) return wrapf(got.err, "Не удалось скачать Java: {}");
    java = got.value;
  }
  logf("java: {}", java);
  return Error();
}

Error neoforgeStep(const std::string& java, InstallRun& run) {
  const Pack& pack = run.pack;
  run.progress.step(RunStep::NeoForge, "NeoForge " + pack.NeoForge);
  // Both best effort: NeoForge's installer needs the folder and a profiles
  // file, and reports it in its own words when they are missing.
  (void)makeDirs(run.gameDir);
  std::string profiles = joinPath({run.gameDir, "launcher_profiles.json"});
  if (!exists(profiles)) (void)replaceFile(profiles, kEmptyProfiles);
  run.neoforgeProfileExisted = hasProfile(profiles, "NeoForge");

  std::string id = pack.versionID();
  std::string versionFile = joinPath({run.gameDir, "versions", id, id + ".json"});
  // A torn file (NeoForge's installer stopped while writing it) is not an
  // install: its installer runs again and writes it whole.
  if (versionFileComplete(versionFile)) {
    run.progress.set("NeoForge уже установлен", 100);
    return Error();
  }
  std::string url = fmt::format("{}/releases/net/neoforged/neoforge/{}/neoforge-{}-installer.jar",
                                run.tunables.neoforgeMaven, pack.NeoForge, pack.NeoForge);
  std::string jar = joinPath({run.tmpDir, "neoforge-installer.jar"});
  if (Error err = download(run.agent(), url, jar, "", [](int64_t, int64_t) {})) {
    return wrapf(err, "Не скачался NeoForge: {}");
  }
  run.progress.set("Устанавливаю NeoForge (1–3 минуты, качает файлы Minecraft)", -1);
  Result<std::string> out =
      runHidden(run.tmpDir, java, {"-jar", jar, "--install-client", run.gameDir});
  logf("neoforge installer:\n{}", tail(out.value, 4000));
  if (out.err || !versionFileComplete(versionFile)) {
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

bool isSHA1(std::string_view s) {
  return s.size() == 40 && s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The pending list (named for the runs that did not complete, its first use):
// the jars of ours in the mods folder, one "<SHA-1> <name>" line each, with the
// SHA-1 of the bytes we wrote. A name enters it before the download of ours
// that may put a jar (or its ".part") under it, and a complete install leaves
// it naming every jar of the manifest. A jar is ours only while it still holds
// those bytes: a player's own jar under a manifest name that no download of
// ours replaced is never in it, and one the player has put in place of ours
// is no longer ours.
struct PendingList {
  std::string path;
  std::mutex mu;                             // guards names: four workers record
  std::map<std::string, std::string> names;  // file name -> SHA-1 written

  void read() {
    Result<std::string> text = readFile(path);
    if (text.err) return;  // no list: no run stopped half way
    for (std::string_view line : splitLines(text.value)) {
      std::string_view l = trimSpace(line);
      // A line of an older form, or damaged, names nothing of ours.
      if (l.size() < 42 || l[40] != ' ' || !isSHA1(l.substr(0, 40))) continue;
      std::string name(l.substr(41));
      if (plainFileName(name)) names[name] = std::string(l.substr(0, 40));
    }
  }

  // Best effort, as the mod list: a list that can't be written costs a stale
  // jar if this run stops and a later manifest drops the mod, never the run.
  // Not synced for the same reason (one flush per mod cost some 12 ms each,
  // most of a second for the whole pack): a list a power cut has emptied
  // retires nothing.
  void record(const Mod& m) {
    std::lock_guard<std::mutex> lock(mu);
    names[m.File] = m.SHA1;
    save();
  }

  // Called with mu held, or before the workers start.
  void save() {
    std::string text;
    for (const auto& [name, sha1] : names) text += sha1 + " " + name + "\n";
    if (Error err = replaceFile(path, text, 0644, ".tmp", false)) {
      logf("список незавершённой установки не записан: {}", err.text());
    }
  }
};

// The mod list may only name jars that are there and ours. Before a jar it
// names goes, the name leaves the list (and enters the pending list with the
// SHA-1 the jar has now, so a stop between the two still retires it); a list
// still naming a jar that was deleted would later take a jar the player put
// under that name for ours. When the list can't be rewritten, nothing it
// names is retired this run: those names come back, to stay.
std::set<std::string> retireListed(const std::string& modsDir, const std::string& listFile,
                                   PendingList& pending,
                                   const std::function<bool(const std::string&)>& inPack) {
  std::set<std::string> leaving;
  for (const auto& name : listedNames(listFile)) {
    if (!inPack(name)) leaving.insert(name);
  }
  if (leaving.empty()) return {};
  std::map<std::string, std::string> hashed;
  for (const auto& name : leaving) {
    // A run that did not complete fetched this one again since the list was
    // written: the pending list knows the bytes it wrote, and whatever else
    // is there now (the player's own jar) stays.
    if (pending.names.count(name)) continue;
    Result<std::string> sum = fileSHA1(joinPath({modsDir, name}));
    if (!sum.err) hashed[name] = sum.value;  // gone already: nothing to retire
  }
  Result<std::string> text = readFile(listFile);
  if (text.err) return leaving;  // read a moment ago: retire nothing rather than guess
  std::string kept;
  for (std::string_view line : splitLines(text.value)) {
    std::string name(trimSpace(line));
    if (!name.empty() && !leaving.count(name)) kept += std::string(line) + "\n";
  }
  if (!hashed.empty()) {
    for (const auto& [name, sum] : hashed) pending.names[name] = sum;
    pending.save();
  }
  if (Error err = replaceFile(listFile, kept.empty() ? "\n" : kept)) {
    logf("список модов не записан, старые моды остаются: {}", err.text());
    for (const auto& [name, sum] : hashed) pending.names.erase(name);
    return leaving;
  }
  return {};
}

// Deletes the jars an earlier run put into the mods folder that the pack no
// longer has, and what an interrupted download of ours left (".part"). Only
// names from our own lists are candidates: the mod list of the last complete
// install, and the pending list, which knows the bytes of every jar we put
// there, also by a run that stopped half way; a jar goes only while it holds
// them, so a jar of the player's is never taken for ours.
void retireMods(const std::vector<Mod>& mods, const std::string& modsDir,
                const std::string& listFile, PendingList& pending) {
  auto inPack = [&](const std::string& name) {
    return std::any_of(mods.begin(), mods.end(), [&](const Mod& m) { return m.File == name; });
  };
  // Removals are best effort: what stays is tried again by the next run.
  auto dropPart = [&](const std::string& path) {
    Result<std::string> target = finalTarget(path);
    removeFile((target.err ? path : target.value) + ".part");
  };
  for (const auto& name : listedNames(listFile)) dropPart(joinPath({modsDir, name}));
  std::set<std::string> staying = retireListed(modsDir, listFile, pending, inPack);
  for (auto it = pending.names.begin(); it != pending.names.end();) {
    std::string path = joinPath({modsDir, it->first});
    dropPart(path);
    bool ours = fileSHA1(path).value == it->second;
    if (inPack(it->first) || staying.count(it->first) || (ours && !removeFile(path))) {
      ++it;  // still to be retired, or still the pack's
    } else {
      it = pending.names.erase(it);  // retired, gone, or the player's now
    }
  }
  for (const auto& m : mods) dropPart(joinPath({modsDir, m.File}));
}

Error modsStep(const InstallRun& run) {
  const Pack& pack = run.pack;
  run.progress.step(RunStep::Mods, "Проверяю моды");
  std::string modsDir = joinPath({run.packDir, "mods"});
  if (Error err = makeDirs(modsDir)) return err;
  std::string listFile = joinPath({modsDir, "." + pack.ID});
  PendingList pending;
  pending.path = joinPath({modsDir, "." + pack.ID + "-pending"});
  pending.read();
  retireMods(pack.Mods, modsDir, listFile, pending);
  if (Error err = downloadMods(run, modsDir, [&](const Mod& m) { pending.record(m); })) return err;

  std::vector<std::string> names;
  for (const auto& m : pack.Mods) names.push_back(m.File);
  std::sort(names.begin(), names.end());
  std::string list;
  for (const auto& n : names) list += n + "\n";
  if (names.empty()) list = "\n";
  // Every jar of the manifest is in place with its sum: the pending list
  // names them all, before the mod list claims them. Both files describe a
  // complete install; a rename keeps a crash from leaving them torn. Both are
  // best effort: a pending list that can't be written leaves the mod list's
  // names to the older rule (names only), a mod list that can't be written
  // leaves the pending list naming the jars, so a later manifest that drops
  // one can retire it.
  for (const auto& m : pack.Mods) pending.names[m.File] = m.SHA1;
  pending.save();
  if (Error err = replaceFile(listFile, list)) logf("список модов не записан: {}", err.text());
  Error err = replaceFile(joinPath({modsDir, "." + pack.ID + "-version"}), pack.Version);
  if (err) logf("версия сборки не записана: {}", err.text());
  return Error();
}

}  // namespace

void install(Installer& in, const ModeChoice& mode) {
  FILE* log = nullptr;
  int fd = openFile(logPath(in.pack.ID), O_RDWR | O_CREAT | O_TRUNC, 0666);
  if (fd >= 0 && !(log = fdopen(fd, "w+b"))) close(fd);
  if (log) logToFile(log);
  logf("{} {}, режим {}, {}/{}", in.pack.Name, in.pack.Version, mode.name, host().names().system,
       host().names().arch);

  Result<std::string> r = doInstall(in, mode.mode);
  in.progress.finish(r.err, r.value);

  if (log) {
    logDiscard();
    fclose(log);
  }
}

Result<std::string> doInstall(Installer& in, InstallMode mode) {
  InstallRun run(in, mode);
  run.gameDir = host().gameDir();
  run.packDir = joinPath({run.gameDir, run.pack.ID});

  if (in.needNewInstaller) {
    return {"", errorf("Вышел новый установщик. Скачай его на {} и запусти.", run.pack.Site)};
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

  // Where an open file can't be replaced, a running game would stop the
  // mods step half way on its first jar.
  if (host().gameRunning(run.packDir)) {
    return {"", errorf("Закрой игру «{}»: пока она запущена, её моды нельзя обновить. Потом "
                       "запусти установку снова.",
                       run.pack.Name)};
  }

  Result<std::string> tmp = makeTempDir(run.pack.ID);
  if (tmp.err) return {"", tmp.err};
  TempDirGuard guard{tmp.value};
  run.tmpDir = tmp.value;

  std::string java;
  if (Error err = javaStep(run, java)) return {"", err};
  if (Error err = neoforgeStep(java, run)) return {"", err};
  if (Error err = makeStandaloneVersion(run.pack, run.gameDir, run.packDir)) {
    return {"", wrapf(err, "Не удалось создать версию {}: {}", run.pack.VersionName)};
  }
  if (Error err = modsStep(run)) return {"", err};
  return finishInstall(run);
}
