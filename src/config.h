// Base addresses of the public services the installer fetches from. They are
// build settings (CMake cache: NEOFORGE_MAVEN_URL, ADOPTIUM_API_URL) so that a
// test build can point them at a server on 127.0.0.1; in-process tests may
// also assign them before a run.
#pragma once

#include <chrono>
#include <string>

struct ServiceURLs {
  std::string neoforgeMaven;  // e.g. https://maven.neoforged.net
  std::string adoptiumApi;    // e.g. https://api.adoptium.net
};

ServiceURLs& serviceURLs();

// What the real host divides every pause by: 1, except in the loopback build
// when BRISVALDINE_E2E_PAUSE_DIVISOR asks for shorter pauses (its tests run
// retries and polls without waiting out the real seconds).
int pauseDivisor();

// The idle guard the loopback build takes from BRISVALDINE_E2E_IDLE_MS (its
// tests stall and trickle past a guard of a few seconds); zero, which keeps
// the program's own, in every other build or when the variable is unset.
std::chrono::milliseconds idleGuardOverride();
