#include "settingsarchive.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <memory>
#include <set>

#include "digest.h"
#include "download.h"
#include "fsutil.h"
#include "pack.h"

namespace {

// Entry names come from an archive fetched off the network: only relative
// slash paths without ".." may be written.
bool safeEntryName(const std::string& name) {
  return !name.empty() && name[0] != '/' && name.find("..") == std::string::npos &&
         name.find('\\') == std::string::npos;
}

uint32_t le(const std::string& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; i--) v = v << 8 | uint8_t(b[at + size_t(i)]);
  return v;
}

// libarchive turns backslashes in a name into "/" (for archives made on
// Windows) before we see it. Entries whose stored name holds one are skipped,
// so their names are collected here from the central directory, in the form
// libarchive hands them over.
std::set<std::string> backslashNames(const std::string& zip) {
  std::set<std::string> out;
  if (zip.size() < 22) return out;
  size_t eocd = std::string::npos;
  for (size_t i = zip.size() - 22 + 1; i-- > 0 && zip.size() - i <= 65557;) {
    if (zip.compare(i, 4, "PK\x05\x06") == 0) {
      eocd = i;
      break;
    }
  }
  if (eocd == std::string::npos) return out;
  size_t at = le(zip, eocd + 16, 4);
  for (uint32_t n = le(zip, eocd + 10, 2); n > 0; n--) {
    if (at + 46 > zip.size() || zip.compare(at, 4, "PK\x01\x02") != 0) break;
    size_t nameLen = le(zip, at + 28, 2);
    size_t skip = 46 + nameLen + le(zip, at + 30, 2) + le(zip, at + 32, 2);
    if (at + 46 + nameLen > zip.size()) break;
    std::string name = zip.substr(at + 46, nameLen);
    if (name.find('\\') != std::string::npos) {
      std::replace(name.begin(), name.end(), '\\', '/');
      out.insert(name);
    }
    at += skip;
  }
  return out;
}

Error archiveError(archive* a, const char* what) {
  const char* msg = archive_error_string(a);
  return errorf("{}: {}", what, msg ? msg : "неизвестная ошибка");
}

}  // namespace

Error ensureSettingsArchive(const Pack& pack, const HttpAgent& agent, std::string& zip,
                            const std::string& tmpDir) {
  const std::string& want = pack.OverridesSHA256;
  if (want.empty()) return {};
  if (sha256Hex(zip) == want) return {};
  if (pack.OverridesURL.empty()) return Error::make("нет адреса настроек");
  std::string path = joinPath({tmpDir, "overrides.zip"});
  if (Error err = download(agent, pack.OverridesURL, path, "", [](int64_t, int64_t) {})) return err;
  auto data = readFile(path);
  if (data.err) return data.err;
  if (sha256Hex(data.value) != want) return Error::make("файл настроек повреждён");
  zip = std::move(data.value);
  return {};
}

Error unpackSettingsArchive(const std::string& zip, const std::string& packDir) {
  std::unique_ptr<archive, int (*)(archive*)> a(archive_read_new(), archive_read_free);
  // The seekable reader goes by the central directory.
  archive_read_support_format_zip_seekable(a.get());
  if (archive_read_open_memory(a.get(), zip.data(), zip.size()) != ARCHIVE_OK) {
    return archiveError(a.get(), "zip");
  }
  // Every target must lie below this prefix.
  const std::string root = joinPath({packDir});
  const std::string prefix = root == "." ? "" : root == "/" ? "/" : root + "/";
  const std::set<std::string> backslashed = backslashNames(zip);
  for (;;) {
    archive_entry* e = nullptr;
    int rc = archive_read_next_header(a.get(), &e);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK && rc != ARCHIVE_WARN) return archiveError(a.get(), "zip");
    const char* raw = archive_entry_pathname(e);
    std::string name = raw ? raw : "";
    if (archive_entry_filetype(e) == AE_IFDIR || (!name.empty() && name.back() == '/')) continue;
    if (archive_entry_filetype(e) != AE_IFREG) continue;
    if (!safeEntryName(name) || name == "servers.dat" || backslashed.count(name)) continue;
    std::string target = joinPath({root, name});
    if (target.size() <= prefix.size() || target.compare(0, prefix.size(), prefix) != 0) continue;

    size_t slash = target.rfind('/');
    // A folder that can't be made fails the file's own write below.
    if (slash != std::string::npos) (void)makeDirs(target.substr(0, slash));
    std::string data;
    char buf[65536];
    for (;;) {
      la_ssize_t n = archive_read_data(a.get(), buf, sizeof buf);
      if (n < 0) return archiveError(a.get(), name.c_str());
      if (n == 0) break;
      data.append(buf, size_t(n));
    }
    // Through a temporary name and a rename: a kill or a full disk leaves the
    // old file or the new one, never half of it.
    if (Error err = replaceFile(target, data, 0644, ".tmp")) return err;
  }
  return {};
}
