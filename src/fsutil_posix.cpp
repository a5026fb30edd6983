// The file operations that differ between systems, on POSIX: links
// followed by hand, permission bits kept, rename(2) as the replace.
#include "fsutil.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

int openFile(const std::string& path, int flags, int mode) {
  return ::open(path.c_str(), flags | O_CLOEXEC, mode);
}

bool removeFile(const std::string& path) {
  return unlink(path.c_str()) == 0;
}

bool makeDir(const std::string& path) {
  return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

bool isDir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isLink(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

int openNoFollow(const std::string& path, int mode) {
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
}

bool makeSymlink(const std::string& target, const std::string& path) {
  return symlink(target.c_str(), path.c_str()) == 0;
}

std::string realPath(const std::string& path) {
  char* r = realpath(path.c_str(), nullptr);
  if (!r) return "";
  std::string s(r);
  free(r);
  return s;
}

Result<std::string> finalTarget(const std::string& path) {
  std::string p = path;
  // As many links in a row as the system itself follows before ELOOP.
  for (int hops = 0; hops < 40; hops++) {
    struct stat st;
    // Not there (or not to be looked at): the name itself is where the bytes
    // go, and opening it says what is wrong.
    if (lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {p, Error()};
    std::string to(size_t(st.st_size) + 1, '\0');
    for (;;) {
      ssize_t n = readlink(p.c_str(), to.data(), to.size());
      if (n < 0) return {"", errnoError("readlink", p, errno)};
      if (size_t(n) < to.size()) {
        to.resize(size_t(n));
        break;
      }
      to.resize(to.size() * 2);  // the link grew since lstat
    }
    if (to.empty()) return {"", errnoError("readlink", p, ENOENT)};
    if (to[0] != '/') {
      size_t slash = p.rfind('/');
      if (slash != std::string::npos) to = p.substr(0, slash + 1) + to;
    }
    p = std::move(to);
  }
  return {"", errnoError("open", path, ELOOP)};
}

Result<Replacement> beginReplace(const std::string& path, mode_t mode, const std::string& suffix) {
  Result<std::string> target = finalTarget(path);
  if (target.err) return {{}, target.err};
  Replacement r;
  r.target = std::move(target.value);
  r.tmp = r.target + suffix;
  struct stat st;
  bool keep = stat(r.target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  mode_t bits = keep ? st.st_mode & 07777 : mode;
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
  r.fd = open(r.tmp.c_str(), flags, bits & 0777);
  if (r.fd < 0 && errno == EACCES && unlink(r.tmp.c_str()) == 0) {
    // One left by a run killed while it replaced a read-only file: a new one.
    r.fd = open(r.tmp.c_str(), flags, bits & 0777);
  }
  if (r.fd < 0) return {{}, errnoError("open", r.tmp, errno)};
  // The umask may have taken bits away, and a temporary file left by a killed
  // run keeps whatever it had: the old file's bits are set exactly. Only on a
  // file of our own; whatever else stands at the temporary name (a device)
  // fails the writes.
  struct stat tmpSt;
  if (keep && fstat(r.fd, &tmpSt) == 0 && S_ISREG(tmpSt.st_mode) && fchmod(r.fd, bits) != 0) {
    Error err = errnoError("chmod", r.tmp, errno);
    abandonReplace(r);
    return {{}, err};
  }
  return {std::move(r), Error()};
}

Error commitReplace(Replacement& r, bool sync) {
  Error err;
  if (sync && fsync(r.fd) != 0) err = errnoError("sync", r.tmp, errno);
  if (close(r.fd) != 0 && !err) err = errnoError("close", r.tmp, errno);
  r.fd = -1;
  if (!err && rename(r.tmp.c_str(), r.target.c_str()) != 0)
    err = errnoError("rename", r.tmp, errno);
  if (err) unlink(r.tmp.c_str());  // best effort: a half-written file is of no use
  return err;
}

void abandonReplace(Replacement& r) {
  if (r.fd >= 0) close(r.fd);  // nothing in it is kept, so its close can't matter
  r.fd = -1;
  unlink(r.tmp.c_str());  // best effort, as in commitReplace
}

Error writeBackup(const std::string& path, std::string_view old) {
  struct stat st;
  mode_t mode = stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0644;
  return replaceFile(path + ".bak", old, mode);
}

Error makeDirs(const std::string& path) {
  if (path.empty()) return Error();
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return Error();
    return errnoError("mkdir", path, ENOTDIR);
  }
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    Error err = makeDirs(path.substr(0, slash));
    if (err) return err;
  }
  if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return errnoError("mkdir", path, errno);
  return Error();
}

Result<std::string> makeTempDir(const std::string& prefix) {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string tmpl = (base / (prefix + "-XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) return {"", errnoError("mkdtemp", tmpl, errno)};
  return {tmpl, Error()};
}

void removeAll(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}
