// Brings the pack's mods folder in line with the manifest: every mod present
// with its SHA-1, missing or damaged ones fetched four at a time.
#pragma once

#include <string>

#include "error.h"

// The error is already worded for the player.
Error downloadMods(const std::string& modsDir);
