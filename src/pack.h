// The pack manifest: which game, loader and mods make up the pack, where its
// settings archive lives and under which names it is shown. The record in
// force (Installer::pack) is settled at start-up.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "jsonio.h"

struct Mod {
  std::string File;
  std::string URL;
  std::string SHA1;
  int64_t Size = 0;
};

// The field names are the manifest's JSON keys in another letter case
// (packToJson), and so are those of Mod; the page reads them as State::Pack.
struct Pack {
  int64_t Installer = 0;
  std::string VersionName;
  std::string Site;
  std::string UpdateURL;
  std::string OverridesURL;
  std::string OverridesSHA256;
  std::string Name;
  std::string ID;
  std::string Version;
  std::string MC;
  std::string NeoForge;
  std::string Server;
  std::vector<Mod> Mods;

  // The id of the game version NeoForge's own installer creates.
  std::string versionID() const { return "neoforge-" + NeoForge; }
};

// The installer generation of this program; a fetched manifest that asks for
// more needs a newer installer.
constexpr int64_t kInstallerGeneration = 2;

// Reads a manifest from JSON. Keys match their field also in another letter
// case (an exact match wins); unknown keys are ignored; missing keys leave the
// field empty; a value of the wrong type is an error. With wholeText, nothing
// but white space may follow the object; otherwise only the first JSON value
// of text is read.
// The names that become path elements under the game directory ("id",
// "neoforge", "versionName", each mod's "file") must be plain names.
Result<Pack> parsePack(std::string_view text, bool wholeText);
// parsePack's reading alone: the fields as the document gives them, no name
// checked. For the site's manifest, whose generation is looked at first.
Result<Pack> readPackFields(std::string_view text, bool wholeText);
// parsePack's name checks: the first name that is not plain, as an error.
Error checkPackNames(const Pack& p);

// Fields in declared order, mods with their four keys; an empty mod list is
// written as null.
Json packToJson(const Pack& p);
