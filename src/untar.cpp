// Unpacking the downloaded runtime: a gzip-compressed tar read in one pass,
// or a zip (Adoptium's runtime for Windows) read by its central directory.
//
// The archive comes from the network, so no entry may write outside the
// destination. Names with ".." are refused outright, and every file, link and
// folder is created from the real (link-resolved) path of its parent folder,
// one folder at a time, each checked to lie inside the destination. Checking
// names alone is not enough: a link "d" -> "." followed by a link "d/l" -> ".."
// looks harmless entry by entry, yet "d/l/x" would land beside the
// destination.
#include "untar.h"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "fsutil.h"

namespace {

bool inside(const std::string& root, const std::string& path) {
  if (root == "/") return true;
  return path == root || (path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                          path[root.size()] == '/');
}

std::string child(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// Where path really leads: its longest existing prefix resolved through the
// links on it, the rest (which does not exist yet) folded lexically.
std::string resolvedPath(const std::string& path) {
  std::string prefix = path;
  std::string rest;
  for (;;) {
    std::string r = realPath(prefix);
    if (!r.empty()) return rest.empty() ? r : cleanPath(r + "/" + rest);
    size_t slash = prefix.find_last_of('/');
    if (slash == std::string::npos || prefix == "/") return cleanPath(path);
    rest = prefix.substr(slash + 1) + (rest.empty() ? "" : "/" + rest);
    prefix = slash == 0 ? "/" : prefix.substr(0, slash);
  }
}

struct Folder {
  std::string real;  // empty with no err: the folder would lie outside
  Error err;
};

// Enters (creating what is missing, 0755) the first count parts below the
// real destination folder, resolving each step before taking the next.
Folder enterFolders(const std::string& destReal, const std::vector<std::string>& parts,
                    size_t count) {
  std::string cur = destReal;
  for (size_t i = 0; i < count; i++) {
    std::string next = child(cur, parts[i]);
    if (!makeDir(next)) {
      return {"", errnoError("mkdir", next, errno)};
    }
    std::string r = realPath(next);
    if (r.empty()) return {"", errnoError("mkdir", next, errno)};
    if (!inside(destReal, r)) return {"", Error()};
    if (!isDir(r)) {
      return {"", errnoError("mkdir", next, ENOTDIR)};
    }
    cur = r;
  }
  return {cur, Error()};
}

// The name's elements below the top folder; empty when the entry is to be
// skipped (the top folder itself, a top-level file, anything with "..").
std::vector<std::string> entryParts(const std::string& name, bool zip) {
  std::string rel = stripFirst(name);
  std::vector<std::string> parts;
  if (rel.empty() || rel.find("..") != std::string::npos) return parts;
  if (zip && rel.find(':') != std::string::npos) return parts;
  size_t i = 0;
  while (i <= rel.size()) {
    size_t j = rel.find('/', i);
    if (j == std::string::npos) j = rel.size();
    std::string p = rel.substr(i, j - i);
    if (!p.empty() && p != ".") parts.push_back(std::move(p));
    i = j + 1;
  }
  return parts;
}

Error archiveError(struct archive* a, const std::string& path) {
  const char* msg = archive_error_string(a);
  return errorf("{}: {}", path, msg ? msg : "архив повреждён");
}

Error writeEntry(struct archive* a, const std::string& archivePath, const std::string& target,
                 mode_t perm) {
  // Never write through a link that an earlier entry left under this name.
  if (isLink(target)) removeFile(target);
  int fd = openNoFollow(target, (perm & 0777) | 0600);
  if (fd < 0) return errnoError("open", target, errno);
  char buf[65536];
  Error err;
  for (;;) {
    la_ssize_t n = archive_read_data(a, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      err = archiveError(a, archivePath);
      break;
    }
    if ((err = writeAll(fd, std::string_view(buf, size_t(n)), target))) break;
  }
  if (close(fd) != 0 && !err) err = errnoError("close", target, errno);
  return err;
}

void makeLink(struct archive_entry* e, const std::string& destReal,
              const std::vector<std::string>& parts) {
  const char* t = archive_entry_symlink_utf8(e);
  if (!t) t = archive_entry_symlink(e);
  if (!t || !*t || t[0] == '/') return;
  Folder f = enterFolders(destReal, parts, parts.size() - 1);
  if (f.err || f.real.empty()) return;
  if (!inside(destReal, resolvedPath(f.real + "/" + t))) return;
  makeSymlink(t, child(f.real, parts.back()));  // a failure leaves the link out
}

}  // namespace

std::string stripFirst(const std::string& name) {
  std::string_view n = name;
  if (n.substr(0, 2) == "./") n.remove_prefix(2);
  size_t slash = n.find('/');
  if (slash == std::string_view::npos) return "";
  return std::string(n.substr(slash + 1));
}

namespace {

enum class Kind { TarGz, Zip };

Error unpackStrip(const std::string& archivePath, const std::string& dest, Kind kind) {
  std::unique_ptr<struct archive, decltype(&archive_read_free)> holder(archive_read_new(),
                                                                       &archive_read_free);
  struct archive* a = holder.get();
  if (!a) return Error::make("нет памяти для распаковки");
  if (kind == Kind::TarGz) {
    archive_read_support_filter_gzip(a);
    archive_read_support_format_tar(a);
  } else {
    // The seekable reader goes by the central directory, as for the
    // settings archive.
    archive_read_support_format_zip_seekable(a);
  }
  if (archive_read_open_filename(a, archivePath.c_str(), 65536) != ARCHIVE_OK) {
    return archiveError(a, archivePath);
  }

  Error err = makeDirs(dest);
  if (err) return err;
  std::string destReal = realPath(dest);
  if (destReal.empty()) return errnoError("open", dest, errno);

  bool first = true;
  for (;;) {
    struct archive_entry* e;
    int r = archive_read_next_header(a, &e);
    if (first && kind == Kind::TarGz) {
      first = false;
      // libarchive passes plain data through untouched; the runtime comes
      // gzip-compressed, and anything else is not what we asked for.
      if (r != ARCHIVE_FATAL && archive_filter_code(a, 0) != ARCHIVE_FILTER_GZIP) {
        return errorf("{}: не gzip-архив", archivePath);
      }
    }
    if (r == ARCHIVE_EOF) return Error();
    if (r < ARCHIVE_WARN) return archiveError(a, archivePath);

    const char* name = archive_entry_pathname_utf8(e);
    if (!name) name = archive_entry_pathname(e);
    if (!name) continue;
    std::vector<std::string> parts = entryParts(name, kind == Kind::Zip);
    if (parts.empty() || archive_entry_hardlink(e)) continue;

    switch (archive_entry_filetype(e)) {
      case AE_IFREG: {
        Folder f = enterFolders(destReal, parts, parts.size() - 1);
        if (f.err) return f.err;
        if (f.real.empty()) break;
        err = writeEntry(a, archivePath, child(f.real, parts.back()), archive_entry_perm(e));
        if (err) return err;
        break;
      }
      case AE_IFLNK: makeLink(e, destReal, parts); break;
      case AE_IFDIR: enterFolders(destReal, parts, parts.size()); break;
      default: break;  // devices, fifos, sockets
    }
  }
}

}  // namespace

Error untarStrip(const std::string& archivePath, const std::string& dest) {
  return unpackStrip(archivePath, dest, Kind::TarGz);
}

Error unzipStrip(const std::string& archivePath, const std::string& dest) {
  return unpackStrip(archivePath, dest, Kind::Zip);
}
