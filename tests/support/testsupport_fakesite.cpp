/*
 * Builds a complete site in memory and writes it under root. writeFakeSite takes each mod's sum
 * and size from the same bytes it writes, builds the settings zip, and puts its name and sum into
 * the manifest, so the manifest describes what a server of root delivers. Both kinds of archive
 * come from writeArchive. javaArchivePath and javaArchive ask forWindows, so the address and the
 * archive's format agree.
 */
#include "testsupport_fakesite.h"

#include <archive.h>
#include <archive_entry.h>

#include <stdexcept>

#include "digest.h"
#include "fsutil.h"
#include "jsonio.h"
#include "testsupport_java.h"
#include "testsupport_paths.h"

namespace {

// Creates the folders named before path's last slash, then the file. A failed write throws, so
// writeFakeSite stops there instead of going on with a file absent.
void put(const std::string& path, const std::string& data, mode_t mode = 0644) {
  must(makeDirs(path.substr(0, path.rfind('/'))));
  if (writeFile(path, data, mode)) throw std::runtime_error("cannot write " + path);
}

// Format "zip" gives a zip; any other word gives a restricted pax tar. The gzip filter wraps the
// finished stream, so makeTarGz asks for both tar and gzip.
std::string writeArchive(const char* format, bool gzip, const std::vector<ArchiveEntry>& entries) {
  archive* a = archive_write_new();
  if (std::string(format) == "zip") {
    archive_write_set_format_zip(a);
  } else {
    archive_write_set_format_pax_restricted(a);
  }
  if (gzip) archive_write_add_filter_gzip(a);
  std::string out;
  // libarchive writes straight into this buffer and counts the bytes in used, so out must not be
  // resized or moved before the archive is closed. An archive has to fit in 64 << 20 = 67108864
  // bytes.
  out.resize(64 << 20);
  size_t used = 0;
  archive_write_open_memory(a, out.data(), out.size(), &used);
  for (const auto& e : entries) {
    archive_entry* en = archive_entry_new();
    archive_entry_set_pathname(en, e.name.c_str());
    archive_entry_set_perm(en, mode_t(e.mode));
    switch (e.type) {
      case '2':
        archive_entry_set_filetype(en, AE_IFLNK);
        archive_entry_set_symlink(en, e.linkTarget.c_str());
        break;
      case '1':
        // A hard link is a regular file entry that names another entry's path and has no bytes of
        // its own.
        archive_entry_set_filetype(en, AE_IFREG);
        archive_entry_set_hardlink(en, e.linkTarget.c_str());
        break;
      case '5': archive_entry_set_filetype(en, AE_IFDIR); break;
      case '3':
        archive_entry_set_filetype(en, AE_IFCHR);
        archive_entry_set_rdevmajor(en, 1);
        archive_entry_set_rdevminor(en, 3);
        break;
      default:
        archive_entry_set_filetype(en, AE_IFREG);
        // The size has to be set before the header is written, because the header states it and
        // the data follows.
        archive_entry_set_size(en, la_int64_t(e.content.size()));
    }
    archive_write_header(a, en);
    if (e.type == '0' && !e.content.empty())
      archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(en);
  }
  // Closing writes the archive's end and flushes the gzip filter, so used is final only after this
  // call; the resize then cuts off the unused rest of the buffer.
  archive_write_close(a);
  archive_write_free(a);
  out.resize(used);
  return out;
}

// The site's addresses escape what Modrinth's do: blank, apostrophe, plus.
std::string escapeName(const std::string& name) {
  // For example "a b+c.jar" becomes "a%20b%2Bc.jar"; all other characters pass unchanged.
  std::string out;
  for (char c : name) {
    if (c == ' ') {
      out += "%20";
    } else if (c == '\'') {
      out += "%27";
    } else if (c == '+') {
      out += "%2B";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string makeTarGz(const std::vector<ArchiveEntry>& entries) {
  return writeArchive("tar", true, entries);
}

std::string makeZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<ArchiveEntry> e;
  // Mode and type keep their defaults, so every zip entry is a regular file with 0644.
  for (const auto& [name, content] : entries) e.push_back({name, content});
  return writeArchive("zip", false, e);
}

std::string standInJavaScript(const std::string& neoforge) {
  std::string id = "neoforge-" + neoforge;
  // The raw string is closed and reopened wherever id or neoforge goes in. The quoted 'JSON' marks
  // stop the shell from expanding ${library_directory} and ${game_directory}, which must reach the
  // files literally. The sed step matches only an empty "profiles":{}, so a file that already
  // holds profiles stays as it is.
  return R"(#!/bin/sh
# Stands in for Java 21 and for NeoForge's installer in tests.
if [ "$1" = "-version" ]; then
  echo 'openjdk version "21.0.5" 2024-10-15 LTS' >&2
  exit 0
fi
if [ "$1" = "-jar" ] && [ "$3" = "--install-client" ]; then
  dir="$4"
  echo "Installing NeoForge into $dir"
  mkdir -p "$dir/versions/)" +
         id + R"(" "$dir/versions/1.21.1" "$dir/libraries/net/neoforged"
  cat > "$dir/versions/)" +
         id + "/" + id + R"(.json" <<'JSON'
{"id":")" +
         id +
         R"(","inheritsFrom":"1.21.1","type":"release","mainClass":"cpw.mods.bootstraplauncher.BootstrapLauncher","libraries":[{"name":"net.neoforged:neoforge:)" +
         neoforge + R"(:universal"}],"arguments":{"game":["--fml.neoForgeVersion",")" + neoforge +
         R"("],"jvm":["-DlibraryDirectory=${library_directory}"]}}
JSON
  cat > "$dir/versions/1.21.1/1.21.1.json" <<'JSON'
{"id":"1.21.1","type":"release","mainClass":"net.minecraft.client.main.Main","assets":"17","assetIndex":{"id":"17"},"javaVersion":{"majorVersion":21},"libraries":[{"name":"com.mojang:brigadier:1.3.10"}],"arguments":{"game":["--gameDir","${game_directory}"],"jvm":["-Xss1M"]}}
JSON
  printf 'vanilla client jar' > "$dir/versions/1.21.1/1.21.1.jar"
  profiles="$dir/launcher_profiles.json"
  if [ -f "$profiles" ]; then
    sed -i 's/"profiles":{}/"profiles":{"NeoForge":{"lastVersionId":")" +
         id + R"(","name":"NeoForge","type":"custom"}}/' "$profiles"
  fi
  echo "Successfully installed client into launcher."
  exit 0
fi
echo "unexpected arguments: $*" >&2
exit 3
)";
}

std::string sha1Hex(std::string_view data) {
  Sha1Stream sum;
  sum.update(data);
  return sum.hex();
}

std::vector<std::pair<std::string, std::string>> fakeSiteSettings() {
  return {{"config/pack.toml", "answer = 42\n"},
          {"CustomSkinLoader/CustomSkinLoader.json", "{\"enableCape\": true}\n"}};
}

void writeFakeSite(const FakeSite& s) {
  Json mods = Json::array();
  for (const auto& m : s.mods) {
    put(s.root + "/mods/" + m.file, m.content);
    Json j = Json::object();
    j["file"] = m.file;
    // Only the address is escaped. The file on disk and the "file" field keep the plain name,
    // which the server gets back by decoding the request's path.
    j["url"] = s.baseURL + "/mods/" + escapeName(m.file);
    j["sha1"] = sha1Hex(m.content);
    j["size"] = int64_t(m.content.size());
    mods.push_back(j);
  }
  std::string zip = makeZip(fakeSiteSettings());
  std::string zipSum = sha256Hex(zip);
  // The name carries the first 12 hex digits of the zip's SHA-256, so other settings get another
  // address. overridesURL below must be built the same way, while overridesSHA256 holds the full
  // sum.
  put(s.root + "/pack/overrides-" + zipSum.substr(0, 12) + ".zip", zip);

  Json m = Json::object();
  m["installer"] = s.installer;
  m["versionName"] = s.versionName;
  m["site"] = s.baseURL;
  m["updateURL"] = s.baseURL + "/pack/pack.json";
  m["overridesURL"] = s.baseURL + "/pack/overrides-" + zipSum.substr(0, 12) + ".zip";
  m["overridesSHA256"] = zipSum;
  m["name"] = "Брисвальдина";
  m["id"] = "brisvaldine";
  m["version"] = s.version;
  m["mc"] = "1.21.1";
  m["neoforge"] = s.neoforge;
  m["server"] = s.server;
  m["mods"] = mods;
  put(s.root + "/pack/pack.json", writeJson(m, {1, false, false, true}));

  put(s.root + "/maven/releases/net/neoforged/neoforge/" + s.neoforge + "/neoforge-" + s.neoforge +
          "-installer.jar",
      "PK stand-in installer jar");
  // The path starts with a slash, so it joins root directly. Its last part, "eclipse", is the
  // archive file itself, without an extension.
  put(s.root + javaArchivePath(), javaArchive(s.neoforge));
}

// Windows, where programs end in ".exe", or Linux: the systems the tests run on.
static bool forWindows() {
  return javaFileName() != "java";
}

std::string javaArchivePath() {
  return std::string("/adoptium/v3/binary/latest/21/ga/") + (forWindows() ? "windows" : "linux") +
         "/x64/jre/hotspot/normal/eclipse";
}

std::string javaArchive(const std::string& neoforge) {
  const std::string top = "jdk-21.0.5+11-jre/";
  const std::string release = "JAVA_VERSION=\"21.0.5\"\n";
  if (forWindows()) {
    // Windows: a zip whose bin/java.exe is the stand-in program, its plan beside it.
    StandInJava java;
    java.neoforge = neoforge;
    return makeZip({{top + "bin/" + javaFileName(), standInJavaProgram()},
                    {standInJavaPlanPath(top + "bin/" + javaFileName()), standInJavaPlan(java)},
                    {top + "release", release}});
  }
  // Folders come before the files inside them. bin/java needs 0755 to be executable once unpacked,
  // since the default would be 0644.
  return makeTarGz({{top, "", 0755, '5'},
                    {top + "bin/", "", 0755, '5'},
                    {top + "bin/java", standInJavaScript(neoforge), 0755},
                    {top + "release", release}});
}
