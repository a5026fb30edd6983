#include "finishing.h"

#include "fsutil.h"
#include "host.h"
#include "log.h"
#include "overrides.h"
#include "pack.h"
#include "profiles.h"
#include "progress.h"
#include "serversdat.h"

std::chrono::milliseconds launcherPollInterval{1000};

namespace {

constexpr std::string_view defaultOptions = "lang:ru_ru\nrenderDistance:10\nsimulationDistance:8\n";

Error settingsStep(const RunPaths& run, int64_t& memory) {
  progress().step(3, "Конфиги, скины, список серверов");
  if (Error err = ensureOverrides(run.tmpDir)) return wrapf(err, "Не скачались настройки сборки: {}");
  if (Error err = unpackOverrides(run.packDir)) return wrapf(err, "Не удалось записать настройки: {}");

  if (!currentPack.Server.empty()) {
    Error err = addServer(joinPath({run.packDir, "servers.dat"}), currentPack.Name, currentPack.Server);
    if (err) logf("servers.dat: {}", err.text());
  }

  // Only a missing options file gets the defaults; the player's own is never
  // touched. Written through a rename so a crash can't leave half a file that
  // would then be kept forever.
  std::string options = joinPath({run.packDir, "options.txt"});
  // Best effort: the game makes its own options.txt when there is none.
  if (!exists(options)) (void)replaceFile(options, defaultOptions);

  memory = memoryFigure(host().memoryGB());
  progress().setMemory(memory);
  return Error();
}

Result<std::string> officialLauncherStep(const RunPaths& run, int64_t memory) {
  progress().step(4, "Добавляю профиль в Minecraft Launcher");
  // The launcher rewrites its profiles file when it quits, so an edit made
  // while it runs would be lost.
  while (host().launcherRunning()) {
    progress().wait("Закрой Minecraft Launcher: пока он открыт, он перезапишет список профилей.");
    host().sleep(launcherPollInterval);
  }
  progress().wait("");

  int updated = 0;
  for (const char* name : {"launcher_profiles.json", "launcher_profiles_microsoft_store.json"}) {
    std::string path = joinPath({run.gameDir, name});
    if (!exists(path)) continue;
    if (Error err = addProfile(path, run.packDir, memory, !run.neoforgeProfileExisted)) {
      return {"", wrapf(err, "Не удалось добавить профиль в {}: {}", name)};
    }
    updated++;
  }
  if (updated == 0) {
    return {"", Error::make("Не нашёл файл профилей Minecraft Launcher. Запусти лаунчер один раз и "
                            "повтори установку.")};
  }
  return {fmt::format("Открой Minecraft Launcher, выбери внизу «{} {}» и нажми «Играть». Сервер уже в "
                      "списке «Сетевая игра».",
                      currentPack.Name, currentPack.Version),
          Error()};
}

}  // namespace

int64_t memoryFigure(int64_t machineGB) {
  if (machineGB >= 15) return 6;
  if (machineGB >= 11) return 5;
  if (machineGB >= 7) return 4;
  return 3;
}

Result<std::string> finishInstall(const RunPaths& run) {
  int64_t memory = 0;
  if (Error err = settingsStep(run, memory)) return {"", err};
  if (run.mode == InstallMode::TLauncher) {
    progress().step(4, "Готово");
    return {fmt::format("В TLauncher выбери версию «{}» (в списке версий, внизу) и нажми «Войти в "
                        "игру». В настройках TLauncher дай игре {} ГБ памяти. Твои другие версии и "
                        "моды не тронуты.",
                        currentPack.VersionName, memory),
            Error()};
  }
  return officialLauncherStep(run, memory);
}
