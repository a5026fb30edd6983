// The refresh of the manifest from the pack's site at start-up.
#pragma once

#include <cstddef>

struct Installer;

// Fetches the site's manifest and, when it is sound, puts it in force in
// in.pack; sets in.needNewInstaller when it asks for a newer installer. Never
// fails: every problem is logged and the built-in manifest stays. Returns
// within in.tunables.refreshTimeLimit (~5 s).
void loadRemote(Installer& in);
// Only this much of the site's document is read.
constexpr size_t kRemoteMaxBytes = 4194304;
