// The pack's settings archive: checked against the manifest's SHA-256,
// fetched when the built-in one is outdated, unpacked into the pack folder.
#pragma once

#include <string>

#include "error.h"

// Afterwards overridesZip holds an archive whose SHA-256 matches the manifest
// (or the built-in one when the manifest names no sum).
Error ensureOverrides(const std::string& tmpDir);
// Writes the archive's files under packDir.
Error unpackOverrides(const std::string& packDir);
