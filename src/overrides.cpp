/*
 * Keeps the in-memory settings zip in step with the manifest and writes its files into the pack
 * folder. ensureOverrides hashes overridesZip against the sum in currentPack and replaces that
 * global only once a download has passed the same check. unpackOverrides reads whatever
 * overridesZip holds at that moment, so it has to run second for a fetched archive to be used. The
 * first error ends either function; files unpacked before it stay on disk.
 */
#include "overrides.h"

#include <archive.h>
#include <archive_entry.h>
#include <openssl/sha.h>

#include <memory>

#include "download.h"
#include "fsutil.h"
#include "pack.h"

namespace {

// Digits come out in lower case, high half first: byte 0xAF gives "af". Callers compare the text
// exactly, so a manifest sum in capitals would not match.
std::string sha256Hex(std::string_view data) {
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), d);
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (unsigned char c : d) {
    s += hex[c >> 4];
    s += hex[c & 0xF];
  }
  return s;
}

// Entry names come from an archive fetched off the network: only relative
// slash paths without ".." may be written.
bool safeEntryName(const std::string& name) {
  return !name.empty() && name[0] != '/' && name.find("..") == std::string::npos &&
         name.find('\\') == std::string::npos;
}

Error archiveError(archive* a, const char* what) {
  const char* msg = archive_error_string(a);
  return errorf("{}: {}", what, msg ? msg : "неизвестная ошибка");
}

}  // namespace

Error ensureOverrides(const std::string& tmpDir) {
  const std::string& want = currentPack.OverridesSHA256;
  if (want.empty()) return {};
  if (sha256Hex(overridesZip) == want) return {};
  if (currentPack.OverridesURL.empty()) return Error::make("нет адреса настроек");
  std::string path = joinPath({tmpDir, "overrides.zip"});
  if (Error err = download(currentPack.OverridesURL, path, "", [](int64_t, int64_t) {})) return err;
  auto data = readFile(path);
  if (data.err) return data.err;
  if (sha256Hex(data.value) != want) return Error::make("файл настроек повреждён");
  overridesZip = std::move(data.value);
  return {};
}

Error unpackOverrides(const std::string& packDir) {
  std::unique_ptr<archive, int (*)(archive*)> a(archive_read_new(), archive_read_free);
  // The seekable reader goes by the central directory.
  archive_read_support_format_zip_seekable(a.get());
  if (archive_read_open_memory(a.get(), overridesZip.data(), overridesZip.size()) != ARCHIVE_OK) {
    return archiveError(a.get(), "zip");
  }
  // Every target must lie below this prefix.
  const std::string root = joinPath({packDir});
  // The closing slash keeps a sibling out: with "/a/pack/" as prefix, "/a/pack2/x" does not pass.
  const std::string prefix = root == "." ? "" : root == "/" ? "/" : root + "/";
  for (;;) {
    archive_entry* e = nullptr;
    int rc = archive_read_next_header(a.get(), &e);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return archiveError(a.get(), "zip");
    const char* raw = archive_entry_pathname(e);
    std::string name = raw ? raw : "";
    // Folders are made from the paths of the files in them, so an empty folder in the archive is
    // not created.
    if (archive_entry_filetype(e) == AE_IFDIR || (!name.empty() && name.back() == '/')) continue;
    if (archive_entry_filetype(e) != AE_IFREG) continue;
    // Only a servers.dat at the archive's root is left out; "config/servers.dat" is written.
    if (!safeEntryName(name) || name == "servers.dat") continue;
    std::string target = joinPath({root, name});
    if (target.size() <= prefix.size() || target.compare(0, prefix.size(), prefix) != 0) continue;

    size_t slash = target.rfind('/');
    if (slash != std::string::npos) makeDirs(target.substr(0, slash));
    // The entry is gathered whole before writeFile runs, so a read error midway leaves its target
    // untouched.
    std::string data;
    char buf[65536];
    for (;;) {
      la_ssize_t n = archive_read_data(a.get(), buf, sizeof buf);
      if (n < 0) return archiveError(a.get(), name.c_str());
      if (n == 0) break;
      data.append(buf, size_t(n));
    }
    if (Error err = writeFile(target, data, 0644)) return err;
  }
  return {};
}
