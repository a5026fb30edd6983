#include "finishing.h"

#include "fsutil.h"
#include "host.h"
#include "log.h"
#include "profiles.h"
#include "serversdat.h"
#include "settingsarchive.h"

namespace {

constexpr std::string_view kDefaultOptions =
    "lang:ru_ru\nrenderDistance:10\nsimulationDistance:8\n";

Error settingsStep(const InstallRun& run, int64_t& memory) {
  run.progress.step(RunStep::Settings, "Конфиги, скины, список серверов");
  std::string& archive = run.installer.settingsArchive;
  if (Error err = ensureSettingsArchive(run.pack, run.agent(), archive, run.tmpDir)) {
    return wrapf(err, "Не скачались настройки сборки: {}");
  }
  if (Error err = unpackSettingsArchive(archive, run.packDir)) {
    return wrapf(err, "Не удалось записать настройки: {}");
  }

  if (!run.pack.Server.empty()) {
    Error err = addServer(joinPath({run.packDir, "servers.dat"}), run.pack.Name, run.pack.Server);
    if (err) logf("servers.dat: {}", err.text());
  }

  // Only a missing options file gets the defaults; the player's own is never
  // touched. Written through a rename so a crash can't leave half a file that
  // would then be kept forever.
  std::string options = joinPath({run.packDir, "options.txt"});
  // Best effort: the game makes its own options.txt when there is none.
  if (!exists(options)) (void)replaceFile(options, kDefaultOptions);

  memory = memoryFigure(host().memoryGB());
  run.progress.setMemory(memory);
  return Error();
}

Result<std::string> officialLauncherStep(const InstallRun& run, int64_t memory) {
  run.progress.step(RunStep::Launcher, "Добавляю профиль в Minecraft Launcher");
  // The launcher rewrites its profiles file when it quits, so an edit made
  // while it runs would be lost.
  while (host().launcherRunning()) {
    run.progress.wait("Закрой Minecraft Launcher: пока он открыт, он перезапишет список профилей.");
    host().sleep(run.tunables.launcherPollInterval);
  }
  run.progress.wait("");

  int updated = 0;
  for (const char* name : {"launcher_profiles.json", "launcher_profiles_microsoft_store.json"}) {
    std::string path = joinPath({run.gameDir, name});
    if (!exists(path)) continue;
    if (Error err = addProfile(path, run.pack, run.installer.icon, run.packDir, memory,
                               !run.neoforgeProfileExisted)) {
      return {"", wrapf(err, "Не удалось добавить профиль в {}: {}", name)};
    }
    updated++;
  }
  if (updated == 0) {
    return {"", Error::make("Не нашёл файл профилей Minecraft Launcher. Запусти лаунчер один раз и "
                            "повтори установку.")};
  }
  return {
      fmt::format("Открой Minecraft Launcher, выбери внизу «{} {}» и нажми «Играть». Сервер уже в "
                  "списке «Сетевая игра».",
                  run.pack.Name, run.pack.Version),
      Error()};
}

}  // namespace

int64_t memoryFigure(int64_t machineGB) {
  if (machineGB >= 15) return 6;
  if (machineGB >= 11) return 5;
  if (machineGB >= 7) return 4;
  return 3;
}

Result<std::string> finishInstall(const InstallRun& run) {
  int64_t memory = 0;
  if (Error err = settingsStep(run, memory)) return {"", err};
  if (run.mode == InstallMode::TLauncher) {
    run.progress.step(RunStep::Launcher, "Готово");
    // Where the installer can't start TLauncher, the player does.
    std::string start =
        host().launcherFound(InstallMode::TLauncher) ? "" : "Запусти TLauncher, как обычно. ";
    return {start + fmt::format(
                        "В TLauncher выбери версию «{}» (в списке версий, внизу) и нажми «Войти в "
                        "игру». В настройках TLauncher дай игре {} ГБ памяти. Твои другие версии и "
                        "моды не тронуты.",
                        run.pack.VersionName, memory),
            Error()};
  }
  return officialLauncherStep(run, memory);
}
