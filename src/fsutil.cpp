#include "fsutil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

std::string cleanPath(std::string_view path) {
  if (path.empty()) return ".";
  bool rooted = path[0] == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (part.empty() || part == ".") {
      // skip
    } else if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(part);
      }
    } else {
      parts.push_back(part);
    }
    i = j + 1;
  }
  std::string out = rooted ? "/" : "";
  for (size_t k = 0; k < parts.size(); k++) {
    if (k) out += '/';
    out += parts[k];
  }
  if (out.empty()) out = ".";
  return out;
}

std::string joinPath(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (auto p : parts) {
    if (p.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += p;
  }
  if (joined.empty()) return "";
  return cleanPath(joined);
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

Result<std::string> readFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {"", errnoError("open", path, errno)};
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      data.append(buf, size_t(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      int e = errno;
      close(fd);
      return {"", errnoError("read", path, e)};
    }
  }
  close(fd);
  return {std::move(data), Error()};
}

Error writeAll(int fd, std::string_view data, const std::string& path) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errnoError("write", path, errno);
    }
    data.remove_prefix(size_t(n));
  }
  return Error();
}

bool plainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

Error writeFile(const std::string& path, std::string_view data, mode_t mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return errnoError("open", path, errno);
  Error err = writeAll(fd, data, path);
  if (close(fd) != 0 && !err) err = errnoError("close", path, errno);
  return err;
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
  if (!err && rename(r.tmp.c_str(), r.target.c_str()) != 0) err = errnoError("rename", r.tmp, errno);
  if (err) unlink(r.tmp.c_str());  // best effort: a half-written file is of no use
  return err;
}

void abandonReplace(Replacement& r) {
  if (r.fd >= 0) close(r.fd);  // nothing in it is kept, so its close can't matter
  r.fd = -1;
  unlink(r.tmp.c_str());  // best effort, as in commitReplace
}

Error replaceFile(const std::string& path, std::string_view data, mode_t mode,
                  const std::string& suffix, bool sync) {
  Result<Replacement> r = beginReplace(path, mode, suffix);
  if (r.err) return r.err;
  if (Error err = writeAll(r.value.fd, data, r.value.tmp)) {
    abandonReplace(r.value);
    return err;
  }
  return commitReplace(r.value, sync);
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

void removeAll(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}
