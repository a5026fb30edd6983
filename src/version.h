// The pack's own game version: NeoForge's version file merged with the
// vanilla one it inherits from, so TLauncher (and the official launcher's
// profile) can start it as a standalone version.
#pragma once

#include <string>

#include "error.h"
#include "pack.h"

// True when the version file at path reads as a JSON object: one that a
// stopped NeoForge installer left half written is not there yet.
bool versionFileComplete(const std::string& path);

Error makeStandaloneVersion(const Pack& pack, const std::string& gameDir,
                            const std::string& packDir);
// Copies src to dst through dst + ".tmp" and a rename.
Error copyFile(const std::string& src, const std::string& dst);
