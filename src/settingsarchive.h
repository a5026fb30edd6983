// The pack's settings archive: checked against the manifest's SHA-256,
// fetched when the built-in one is outdated, unpacked into the pack folder.
// The manifest and the files keep the name the pack format gives it,
// "overrides" ("overridesURL", "overridesSHA256", overrides.zip).
#pragma once

#include <string>

#include "error.h"
#include "http.h"
#include "pack.h"

// Afterwards zip holds an archive whose SHA-256 matches pack's (or the one it
// held when pack names no sum); a fetched one is downloaded into tmpDir.
Error ensureSettingsArchive(const Pack& pack, const HttpAgent& agent, std::string& zip,
                            const std::string& tmpDir);
// Writes the files of the archive zip (its bytes) under packDir.
Error unpackSettingsArchive(const std::string& zip, const std::string& packDir);
