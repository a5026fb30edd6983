// What the process holds for its runs and its page, and what one run
// carries. main owns the one Installer and hands it to the command line, the
// control server and the install run; nothing below reads a process-wide
// value instead.
#pragma once

#include <string>

#include "error.h"
#include "http.h"
#include "mode.h"
#include "pack.h"
#include "progress.h"
#include "tunables.h"

struct Installer {
  // The manifest in force: the built-in one, or the site's (loadRemote).
  // Settled at start-up, before other threads exist; read-only afterwards.
  Pack pack;
  // Set at start-up when the site's manifest asks for a newer installer.
  bool needNewInstaller = false;
  // The settings archive in force; read and replaced only on the install task.
  std::string settingsArchive;
  // The pack's icon (PNG bytes).
  std::string icon;
  Tunables tunables;
  // The one tracker: admits runs, holds the snapshot everyone reads.
  Progress progress;
};

// Parses the built-in manifest into in.pack and loads the built-in settings
// archive and icon. Called once at start-up.
Error loadBuiltinPack(Installer& in);

// The User-Agent of every request: "<id>-installer/<version>" of pack.
std::string userAgent(const Pack& pack);

// One run: its inputs (the installer's pack, tunables and tracker, the mode)
// and what its first steps find out (the folders, the profile flag), which
// the finishing steps read.
struct InstallRun {
  InstallRun(Installer& in, InstallMode m)
      : installer(in), pack(in.pack), tunables(in.tunables), progress(in.progress), mode(m) {}

  Installer& installer;
  const Pack& pack;
  const Tunables& tunables;
  Progress& progress;
  InstallMode mode;
  std::string gameDir;
  std::string packDir;
  std::string tmpDir;
  // The profiles file held a "NeoForge" profile before this run's NeoForge
  // stage could add one.
  bool neoforgeProfileExisted = false;

  // What the run's requests carry: the pack's User-Agent, the idle limit.
  HttpAgent agent() const { return {userAgent(pack), tunables.idleLimit}; }
};
