// A local stand-in for everything the installer fetches: the pack's manifest,
// mods and settings archive, NeoForge's installer and an Adoptium Java archive
// whose "java" plays both Java and NeoForge's installer (a shell script, or
// on Windows the tests' stand-in java program). Files are laid out under root
// so that one static server on one port answers every address the loopback
// build asks for.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "digest.h"

struct FakeMod {
  std::string file;
  std::string content;
};

struct FakeSite {
  std::string root;     // the folder served at baseURL
  std::string baseURL;  // e.g. http://127.0.0.1:40123
  std::vector<FakeMod> mods;
  std::string version = "1.0.2";
  std::string server = "play.example";
  std::string neoforge = "21.1.268";
  int64_t installer = 2;
  std::string versionName = "Brisvaldine";
};

// Lower-case hex SHA-1 of data (the manifests' form).
std::string sha1Hex(std::string_view data);

// The files of the site's settings archive (name, content); none of them is
// in the built-in archive with these bytes.
std::vector<std::pair<std::string, std::string>> fakeSiteSettings();

// Writes the manifest (root/pack/pack.json), mods (root/mods/...), settings
// archive, NeoForge installer and Java archive. Call again after changing
// site.mods or site.version to publish an update.
void writeFakeSite(const FakeSite& site);

// The site's path of the Java archive Adoptium serves for this system.
std::string javaArchivePath();
// That archive: on Windows a zip whose bin/java.exe is the tests' stand-in
// java (testsupport_java.h) playing Java 21 and NeoForge's installer of
// version neoforge; elsewhere a .tar.gz whose bin/java is standInJavaScript.
std::string javaArchive(const std::string& neoforge);

// The stand-in java script's body: "-version" reports 21.0.5; "-jar X
// --install-client DIR" leaves what NeoForge's installer leaves (its version
// folder, the vanilla version and jar, a "NeoForge" profile).
std::string standInJavaScript(const std::string& neoforge);

// A .tar.gz holding files (name -> content, mode) as a Java archive would.
struct ArchiveEntry {
  std::string name;
  std::string content;
  int mode = 0644;
  char type = '0';  // '0' file, '2' symlink, '1' hard link, '5' folder, '3' char device
  std::string linkTarget;
};
std::string makeTarGz(const std::vector<ArchiveEntry>& entries);
// A zip of (name, content) pairs, deflated.
std::string makeZip(const std::vector<std::pair<std::string, std::string>>& entries);
