// The numbers and addresses a build or a test may turn: the public services'
// base addresses, the idle guard of a download, the time limit of the
// manifest refresh, the pause between two looks at the official launcher and
// what the loopback build divides every pause by. main builds one set at
// start-up and hands it to the runs; in-process tests change a field of
// their own copy, never a process-wide value.
#pragma once

#include <chrono>
#include <string>

struct Tunables {
  // Base addresses of the public services the installer fetches from. They
  // are build settings (CMake cache: NEOFORGE_MAVEN_URL, ADOPTIUM_API_URL) so
  // that a test build can point them at a server on 127.0.0.1.
  std::string neoforgeMaven;  // e.g. https://maven.neoforged.net
  std::string adoptiumApi;    // e.g. https://api.adoptium.net
  // How long a download's body may go without a byte before it fails.
  std::chrono::milliseconds idleLimit{60000};
  // Limit for the whole exchange with the pack's site at start-up.
  std::chrono::milliseconds refreshTimeLimit{5000};
  // How long a run waits between two looks at the official launcher.
  std::chrono::milliseconds launcherPollInterval{1000};
  // What the real host divides every pause by: 1, except in the loopback
  // build when BRISVALDINE_E2E_PAUSE_DIVISOR asks for shorter pauses (its
  // tests run retries and polls without waiting out the real seconds).
  int pauseDivisor = 1;
};

// The build's tunables. The loopback build takes its fake site from
// BRISVALDINE_E2E_SITE, shorter pauses from BRISVALDINE_E2E_PAUSE_DIVISOR and
// an idle guard of a few seconds from BRISVALDINE_E2E_IDLE_MS (its tests stall
// and trickle past it); every other build ignores them.
Tunables buildTunables();
