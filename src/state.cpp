/*
 * Collects what the page and the install run need to know about the machine and the pack, and
 * turns it into JSON. currentState reads the host, the installer and the game folder without
 * changing the installer; stateToJson works from the finished State alone.
 */
#include "state.h"

#include <limits>

#include "fsutil.h"
#include "host.h"
#include "progress.h"
#include "text.h"

namespace {

Json launcherToJson(const LauncherInfo& l) {
  Json j = Json::object();
  j["found"] = l.Found;
  j["path"] = l.Path;
  return j;
}

}  // namespace

State currentState(const Installer& in) {
  std::string game = host().gameDir();

  int64_t bytes = 0;
  for (const Mod& m : in.pack.Mods) {
    // A site manifest with absurd sizes must not overflow the sum.
    if (__builtin_add_overflow(bytes, m.Size, &bytes)) {
      // The sum stops at the limit it ran into, and the sign of the size that overflowed tells
      // which one.
      bytes =
          m.Size < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
  }

  State s;
  s.Memory = host().memoryGB();
  s.LauncherRunning = host().launcherRunning();
  s.Running = in.progress.running();

  s.Pack = in.pack;
  s.Pack.Mods.clear();
  // Counted from in.pack, since the copy's list has just been emptied.
  s.Mods = int64_t(in.pack.Mods.size());
  // Whole MiB, rounded down: 3500000 bytes give 3.
  s.SizeMB = bytes >> 20;
  s.OS = host().names().stateOS;

  if (officialInstalled(game)) s.Official = {true, game};
  if (tlauncherInstalled(game)) s.TLauncher = {true, game};

  std::string id = in.pack.ID;
  auto marker = readFile(joinPath({game, id, "mods", "." + id + "-version"}));
  // Without a readable marker Installed stays empty.
  if (marker.ok()) s.Installed = std::string(trimSpace(marker.value));

  s.NeedNewInstaller = in.needNewInstaller;
  s.Site = in.pack.Site;
  return s;
}

Json stateToJson(const State& s) {
  Json j = Json::object();
  j["pack"] = packToJson(s.Pack);
  j["mods"] = s.Mods;
  j["sizeMB"] = s.SizeMB;
  j["os"] = s.OS;
  j["official"] = launcherToJson(s.Official);
  j["tlauncher"] = launcherToJson(s.TLauncher);
  j["launcherRunning"] = s.LauncherRunning;
  j["installed"] = s.Installed;
  j["memory"] = s.Memory;
  j["running"] = s.Running;
  j["needNewInstaller"] = s.NeedNewInstaller;
  j["site"] = s.Site;
  return j;
}
