// The installer's entry point: load the pack, refresh it from the site, then
// run one install from the command line or serve the page.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli.h"
#include "config.h"
#include "fatal.h"
#include "http.h"
#include "install.h"
#include "pack.h"
#include "host.h"
#include "remote.h"
#include "server.h"

int main(int argc, char** argv) {
  host().tuneMemory();
  if (auto guard = idleGuardOverride(); guard.count() > 0) httpIdleLimit = guard;
  if (Error err = loadBuiltinPack()) fatal("Повреждён установщик: " + err.text());
  loadRemote();

  if (argc >= 2 && std::strcmp(argv[1], "--cli") == 0) {
    if (argc < 3) {
      fprintf(stderr, "Укажи лаунчер: %s --cli official или %s --cli tlauncher\n", argv[0], argv[0]);
      return 2;
    }
    return runCLI(argv[2], install, stdout);
  }
  runWindowMode(install);
  return 0;
}
