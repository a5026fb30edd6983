// The official launcher's profile files: the pack's profile added or updated,
// everything else of the player's kept; ".bak" of the old bytes on every edit.
#pragma once

#include <cstdint>
#include <string>

#include "error.h"

// Whether the file's "profiles" object has a member key; false on any failure.
bool hasProfile(const std::string& path, const std::string& key);
// installerProfile: the "NeoForge" profile was added by this run's NeoForge
// installer (and may be removed again).
Error addProfile(const std::string& path, const std::string& packDir, int64_t memoryGB,
                 bool installerProfile);
