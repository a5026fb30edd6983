// The refresh of the manifest from the pack's site at start-up.
#pragma once

#include <chrono>
#include <cstddef>

// Fetches the site's manifest and, when it is sound, puts it in force; sets
// needNewInstaller when it asks for a newer installer. Never fails: every
// problem is logged and the built-in manifest stays. Returns within ~5 s.
void loadRemote();

// Limit for the whole exchange with the site; tests shorten it.
extern std::chrono::milliseconds remoteTimeout;
// Only this much of the site's document is read.
constexpr size_t remoteMaxBytes = 4194304;
