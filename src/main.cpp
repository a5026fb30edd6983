// The installer's entry point: load the pack, refresh it from the site, then
// run one install from the command line or serve the page.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli.h"
#include "console.h"
#include "fatal.h"
#include "host.h"
#include "install.h"
#include "installer.h"
#include "remote.h"
#include "server.h"
#include "tunables.h"

int main(int argc, char** argv) {
  host().tuneMemory();
  const bool cli = argc >= 2 && std::strcmp(argv[1], "--cli") == 0;
  // The command line's lines, its usage and its failures go to the console
  // it was typed in.
  if (cli) useParentConsole();
  // Never destroyed: an install or a request may still be running when the
  // process ends. Held by a static so that it stays reachable to the end
  // (the leak checker of the sanitized build sees it so).
  static Installer* const installer = new Installer;
  Installer& in = *installer;
  in.tunables = buildTunables();
  if (in.tunables.pauseDivisor > 1) setHost(&pacedRealHost(in.tunables.pauseDivisor));
  if (Error err = loadBuiltinPack(in)) fatal("Повреждён установщик: " + err.text());
  loadRemote(in);

  auto run = [&in](const ModeChoice& mode) { install(in, mode); };
  if (cli) {
    if (argc < 3) {
      fprintf(stderr, "Укажи лаунчер: %s --cli official или %s --cli tlauncher\n", argv[0],
              argv[0]);
      return 2;
    }
    return runCLI(in.progress, chooseMode(argv[2]), run, stdout);
  }
  runWindowMode(in, run);
  return 0;
}
