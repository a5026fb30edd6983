// The official launcher's profile files: the pack's profile added or updated,
// everything else of the player's kept; ".bak" of the old bytes on every edit.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "error.h"
#include "pack.h"

// Whether the file's "profiles" object has a member key; false on any failure.
bool hasProfile(const std::string& path, const std::string& key);
// The profile is pack's, with icon (PNG bytes) as its picture.
// installerProfile: the "NeoForge" profile was added by this run's NeoForge
// installer (and may be removed again).
Error addProfile(const std::string& path, const Pack& pack, const std::string& icon,
                 const std::string& packDir, int64_t memoryGB, bool installerProfile);

// What addProfile does to the file's bytes: the new contents, with now (as
// profileTime prints it) as the time of the edit.
Result<std::string> editProfiles(std::string_view old, const Pack& pack, const std::string& icon,
                                 const std::string& packDir, int64_t memoryGB,
                                 bool installerProfile, const std::string& now);
// UTC, milliseconds cut off: "2024-03-05T07:08:09.010Z".
std::string profileTime(std::chrono::system_clock::time_point t);
