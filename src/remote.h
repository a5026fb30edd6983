// The refresh of the manifest from the pack's site at start-up.
#pragma once

// Fetches the site's manifest and, when it is sound, puts it in force; sets
// needNewInstaller when it asks for a newer installer. Never fails: every
// problem is logged and the built-in manifest stays. Returns within ~5 s.
void loadRemote();
